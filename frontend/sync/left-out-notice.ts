import { toast } from '@/ui/toaster'
import { type EnvItem, unwritableEnvItems } from './env-format'

export const LEFT_OUT_OF_FILE = 'Left out of the local .env file'

/** Says which names a written .env text had to leave out, so a write never looks complete when it is not. */
export function warnLeftOut(where: string, items: readonly EnvItem[]): void {
  const leftOut = unwritableEnvItems(items)
  if (leftOut.length === 0) return
  const names = leftOut.map((item) => JSON.stringify(item.name)).join(', ')
  toast.warning(`${where}: ${names}. These names cannot be written to a .env file.`)
}
