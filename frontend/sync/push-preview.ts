import type { EnvEntry } from './env-format'
import { firstItemByName, sharedNames } from './merge-by-name'

/** A name of the file that several items hold, which a push leaves alone (see `mergeFileEntries`). */
export interface SharedName {
  name: string
  count: number
}

export interface PushComparison {
  toAdd: EnvEntry[]
  toUpdate: EnvEntry[]
  unchanged: number
  hasChanges: boolean
  /** Names of the file that several remote items hold: neither added nor updated. */
  shared: SharedName[]
  /** Whether the file holds nothing for Kovra: no change, and no shared name whose value no item of it has. */
  nothingToBring: boolean
}

/** What a push of the local entries would change, by name and value only; remote-only items never count. */
export function comparePush(
  localItems: readonly EnvEntry[],
  remoteItems: readonly { name: string; value: string }[],
): PushComparison {
  const remote = firstItemByName(remoteItems)
  const counts = sharedNames(remoteItems)
  const toAdd: EnvEntry[] = []
  const toUpdate: EnvEntry[] = []
  const shared: SharedName[] = []
  let heldBack = false
  let unchanged = 0
  for (const entry of localItems) {
    const count = counts.get(entry.name)
    const match = remote.get(entry.name)
    if (count !== undefined) {
      shared.push({ name: entry.name, count })
      heldBack ||= !remoteItems.some((item) => item.name === entry.name && item.value === entry.value)
    } else if (!match) toAdd.push(entry)
    else if (match.value !== entry.value) toUpdate.push(entry)
    else unchanged++
  }
  const hasChanges = toAdd.length + toUpdate.length > 0
  return { toAdd, toUpdate, unchanged, hasChanges, shared, nothingToBring: !hasChanges && !heldBack }
}
