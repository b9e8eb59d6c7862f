// Which items of the working list differ from the list as loaded: the editor's unsaved-change marks.
import { type ConfigItem, SECRET_MANAGER_FIELDS } from '@/api/records'

/** The loaded list by id; the first item wins when an id repeats. */
export function indexById(items: readonly ConfigItem[]): Map<string, ConfigItem> {
  const index = new Map<string, ConfigItem>()
  for (const item of items) if (!index.has(item.id)) index.set(item.id, item)
  return index
}

// Absent, null and undefined are one "no value".
export const nullishEqual = (a: unknown, b: unknown) => (a ?? null) === (b ?? null)

const EXACT_FIELDS = ['name', 'value', 'sensitive', 'position'] as const
const NULLISH_FIELDS = ['category', ...SECRET_MANAGER_FIELDS] as const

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
