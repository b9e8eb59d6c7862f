import { defineAsyncComponent, defineComponent, h } from 'vue'
import { toasterWanted } from './toast'

export { toast } from './toast'
export { TOAST } from './toast-settings'

const ToastList = defineAsyncComponent(() => import('./Toaster.vue'))

/** The app's toaster: its list, with the toast component's script and styles, comes with the first toast. */
export const Toaster = defineComponent({
  name: 'Toaster',
  setup: () => () => (toasterWanted.value ? h(ToastList) : null),
})
