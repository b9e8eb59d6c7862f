import type { EnvEntry } from './env-format'
import { firstItemByName } from './merge-by-name'

export interface PushComparison {
  toAdd: EnvEntry[]
  toUpdate: EnvEntry[]
  unchanged: number
  hasChanges: boolean
}

/** What a push of the local entries would change, by name and value only; remote-only items never count. */
export function comparePush(
  localItems: readonly EnvEntry[],
  remoteItems: readonly { name: string; value: string }[],
): PushComparison {
  const remote = firstItemByName(remoteItems)
  const toAdd: EnvEntry[] = []
  const toUpdate: EnvEntry[] = []
  let unchanged = 0
  for (const entry of localItems) {
    const match = remote.get(entry.name)
    if (!match) toAdd.push(entry)
    else if (match.value !== entry.value) toUpdate.push(entry)
    else unchanged++
  }
  return { toAdd, toUpdate, unchanged, hasChanges: toAdd.length + toUpdate.length > 0 }
}
