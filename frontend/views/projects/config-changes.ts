import type { ConfigItem } from '@/api/records'

/** The loaded list by id; the first item wins when an id repeats. */
export function indexById(items: readonly ConfigItem[]): Map<string, ConfigItem> {
  const index = new Map<string, ConfigItem>()
  for (const item of items) if (!index.has(item.id)) index.set(item.id, item)
  return index
}

// Absent, null and undefined are one "no value".
const nullishEqual = (a: unknown, b: unknown) => (a ?? null) === (b ?? null)

const EXACT_FIELDS = ['name', 'value', 'sensitive', 'position'] as const
const NULLISH_FIELDS = [
  'category',
  'secretManagerName',
  'secretManagerConfigId',
  'secretManagerVersion',
  'secretManagerLastSyncAt',
] as const

export function isAdded(item: ConfigItem, snapshot: ReadonlyMap<string, ConfigItem>): boolean {
  return !snapshot.has(item.id)
}

export function isModified(item: ConfigItem, snapshot: ReadonlyMap<string, ConfigItem>): boolean {
  const loaded = snapshot.get(item.id)
  if (!loaded) return false
  return (
    EXACT_FIELDS.some((field) => item[field] !== loaded[field]) ||
    NULLISH_FIELDS.some((field) => !nullishEqual(item[field], loaded[field]))
  )
}

export function hasChanges(working: readonly ConfigItem[], snapshot: ReadonlyMap<string, ConfigItem>): boolean {
  const workingIds = new Set(working.map((item) => item.id))
  for (const id of snapshot.keys()) if (!workingIds.has(id)) return true
  return working.some((item) => isAdded(item, snapshot) || isModified(item, snapshot))
}

/**
 * The user's edits against `loaded`, applied by item id onto `fresh` (what someone else saved
 * meanwhile): deleted items leave, changed ones replace theirs (or return if the other side deleted
 * them), added ones join; everything the user left alone takes the fresh state.
 */
export function reapplyChanges(
  loaded: readonly ConfigItem[],
  working: readonly ConfigItem[],
  fresh: readonly ConfigItem[],
): ConfigItem[] {
  const snapshot = indexById(loaded)
  const workingIds = new Set(working.map((item) => item.id))
  const deleted = new Set([...snapshot.keys()].filter((id) => !workingIds.has(id)))
  const mine = new Map(
    working.filter((item) => isAdded(item, snapshot) || isModified(item, snapshot)).map((item) => [item.id, item]),
  )
  const result: ConfigItem[] = []
  for (const item of fresh) {
    if (deleted.has(item.id)) continue
    const edited = mine.get(item.id)
    result.push({ ...(edited ?? item) })
    mine.delete(item.id)
  }
  for (const item of mine.values()) result.push({ ...item })
  // Stable: the fresh order holds where positions tie.
  return result.sort((a, b) => a.position - b.position)
}
