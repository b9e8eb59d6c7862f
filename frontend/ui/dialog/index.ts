import { styledElement } from '@/ui/shared/styled-element'

// The root and the trigger add no look of their own, so they are the kit's.
export { DialogRoot as Dialog, DialogTrigger } from 'reka-ui'
export { default as DialogContent } from './DialogContent.vue'
export { default as DialogDescription } from './DialogDescription.vue'
export { default as DialogTitle } from './DialogTitle.vue'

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
