// Copying text to the clipboard, with the check mark shown for a while after.
import { getCurrentScope, onScopeDispose, ref } from 'vue'

export const COPIED_FOR_MS = 2000

/**
 * A copy control's copied state: shown for 2000 ms, and only once the clipboard has taken the text,
 * so a refused write never looks like a copy.
 */
export function useCopyFeedback(
  writeClipboard: (text: string) => Promise<void> = (text) => navigator.clipboard.writeText(text),
  failureLog?: string,
) {
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(text: string): Promise<boolean> {
    try {
      await writeClipboard(text)
    } catch (failure) {
      if (failureLog) console.error(failureLog, failure)
      return false
    }
    copied.value = true
    clearTimeout(timer)
    timer = setTimeout(() => (copied.value = false), COPIED_FOR_MS)
    return true
  }

  if (getCurrentScope()) onScopeDispose(() => clearTimeout(timer))
  return { copied, copy }
}
