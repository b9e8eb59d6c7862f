// Failures and successes told as toasts.
import { toast, TOAST } from '@/ui/toaster'

export const notify = {
  error(message: string) {
    toast.failure(message, { duration: TOAST.errorDurationMs })
  },
  success(message: string) {
    toast.success(message)
  },
}
