import { type Ref, ref, watch } from 'vue'
import { failureText } from '@/ui/failure-text'

/**
 * A dialog's own action: busy while it runs, a failure shown as the dialog's error text (cleared at every
 * opening) with the dialog left usable, and on success the dialog closed and `done` called.
 */
export function useDialogAction(open: Ref<boolean>, fallback: string, done: () => void) {
  const busy = ref(false)
  const error = ref('')

  watch(open, (isOpen) => {
    if (isOpen) error.value = ''
  })

  async function run(action: () => Promise<unknown>): Promise<void> {
    if (busy.value) return
    busy.value = true
    error.value = ''
    try {
      await action()
    } catch (failure) {
      console.error(fallback, failure)
      error.value = failureText(failure, fallback)
      return
    } finally {
      busy.value = false
    }
    open.value = false
    done()
  }

  return { busy, error, run }
}
