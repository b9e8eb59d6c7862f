import { markRaw } from 'vue'
import { toast } from '@/ui/toaster'
import ErrorToast from './ErrorToast.vue'

const ERROR_TOAST_DURATION_MS = 8000

export const notify = {
  error(message: string) {
    toast.custom(markRaw(ErrorToast), { componentProps: { message }, duration: ERROR_TOAST_DURATION_MS })
  },
  success(message: string) {
    toast.success(message)
  },
}
