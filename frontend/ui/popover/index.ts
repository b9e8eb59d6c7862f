// The root and the trigger add no look of their own, so they are the kit's.
export { PopoverRoot as Popover, PopoverTrigger } from 'reka-ui'
export { default as PopoverContent } from './PopoverContent.vue'
