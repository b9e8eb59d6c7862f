import { defineComponent, h, type HTMLAttributes, type PropType } from 'vue'
import { mergeClassNames } from './merge-class-names'

/** A plain element with the primitive's own classes, the caller's `class` merged last. */
export function styledElement(tag: string, classes: string, name: string) {
  return defineComponent({
    name,
    props: { class: { type: [String, Array, Object] as PropType<HTMLAttributes['class']>, default: undefined } },
    setup(props, { slots }) {
      return () => h(tag, { class: mergeClassNames(classes, props.class) }, slots.default?.())
    },
  })
}
