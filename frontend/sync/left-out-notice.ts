import { toast } from '@/ui/toaster'
import { type EnvItem, repeatedEnvNames, unwritableEnvItems } from './env-format'

export const LOCAL_FILE = 'the local .env file'
export const COPIED_TEXT = 'the copied text'

const quoted = (names: readonly string[]) => names.map((name) => JSON.stringify(name)).join(', ')

/**
 * Says what a written .env text could not carry as it stands, so a write never looks complete when it
 * is not: items whose line would not read back as written, items `unreadable` on this device (left out
 * by the caller), and names written more than once.
 */
export function warnLeftOut(target: string, items: readonly EnvItem[], unreadable: readonly EnvItem[] = []): void {
  const leftOut = unwritableEnvItems(items)
  if (leftOut.length > 0) {
    toast.warning(
      `Left out of ${target}: ${quoted(leftOut.map((item) => item.name))}. They would not read back as written.`,
    )
  }
  if (unreadable.length > 0) {
    toast.warning(
      `Left out of ${target}: ${quoted(unreadable.map((item) => item.name))}. Their values could not be decrypted on this device.`,
    )
  }
  const repeated = repeatedEnvNames(items)
  if (repeated.length > 0) {
    toast.warning(`Written more than once to ${target}: ${quoted(repeated)}. Only the last of each is read back.`)
  }
}
