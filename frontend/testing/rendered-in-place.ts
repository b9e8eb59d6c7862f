import { defineComponent, h, type Component } from 'vue'

/** Stubs for kit components whose look is not under test: each renders its default slot in a plain div. */
export function renderedInPlace(...names: string[]): Record<string, Component> {
  return Object.fromEntries(
    names.map((name) => [
      name,
      defineComponent({
        name,
        setup:
          (_, { slots }) =>
          () =>
            h('div', slots.default?.()),
      }),
    ]),
  )
}
