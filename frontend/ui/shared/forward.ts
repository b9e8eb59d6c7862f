import { computed } from 'vue'

/** The props a wrapper hands to its kit element: all but `class`, which the wrapper merges itself. */
export function withoutClass<T extends { class?: unknown }>(props: T) {
  return computed(() => {
    const { class: _class, ...rest } = props
    return rest
  })
}
