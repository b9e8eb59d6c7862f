import { toast } from '@/ui/toaster'

const ERROR_TOAST_DURATION_MS = 8000

export const notify = {
  error(message: string) {
    toast.failure(message, { duration: ERROR_TOAST_DURATION_MS })
  },
  success(message: string) {
    toast.success(message)
  },
}
