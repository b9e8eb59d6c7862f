import { type FunctionalComponent, h, type HTMLAttributes } from 'vue'
import SelectScrollButton from './SelectScrollButton.vue'

// The root and the value display add no look of their own, so they are the kit's.
export { SelectRoot as Select, SelectValue } from 'reka-ui'
export { default as SelectContent } from './SelectContent.vue'
export { default as SelectItem } from './SelectItem.vue'
export { default as SelectTrigger } from './SelectTrigger.vue'

type ScrollButtonProps = { class?: HTMLAttributes['class'] }
export const SelectScrollUpButton: FunctionalComponent<ScrollButtonProps> = (props, { slots }) =>
  h(SelectScrollButton, { ...props, direction: 'up' }, slots)
export const SelectScrollDownButton: FunctionalComponent<ScrollButtonProps> = (props, { slots }) =>
  h(SelectScrollButton, { ...props, direction: 'down' }, slots)
