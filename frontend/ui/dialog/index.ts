import { styledElement } from '../styled-element'

export { default as Dialog } from './Dialog.vue'
export { default as DialogContent } from './DialogContent.vue'
export { default as DialogDescription } from './DialogDescription.vue'
export { default as DialogTitle } from './DialogTitle.vue'
export { default as DialogTrigger } from './DialogTrigger.vue'

export const DialogHeader = styledElement(
  'div',
  'flex shrink flex-col gap-1.5 text-center sm:text-left',
  'DialogHeader',
)
export const DialogFooter = styledElement(
  'div',
  'flex flex-col-reverse sm:flex-row sm:justify-end sm:gap-2',
  'DialogFooter',
)
