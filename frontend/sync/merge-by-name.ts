// Entries merged into an item list by name: a .env file's or pasted text's, and the editor's imports, which build on it.
import { type ConfigItem, createConfigItem } from '@/api/records'
import type { EnvEntry } from './env-format'

/** The first item of each name decides, as merges by name only ever touch the first. */
export function firstItemByName<T extends { name: string }>(items: readonly T[]): Map<string, T> {
  const byName = new Map<string, T>()
  for (const item of items) if (!byName.has(item.name)) byName.set(item.name, item)
  return byName
}

/**
 * The names that more than one item holds, with how many hold each. A line of a .env file names no item,
 * so such a line cannot be told apart: the file never changes these items.
 */
export function sharedNames(items: readonly { name: string }[]): Map<string, number> {
  const counts = new Map<string, number>()
  for (const item of items) counts.set(item.name, (counts.get(item.name) ?? 0) + 1)
  for (const [name, count] of counts) if (count < 2) counts.delete(name)
  return counts
}

/** Appends a new item at the end of the list, under the list's project. */
export function appendItem(
  list: ConfigItem[],
  projectId: string,
  fields: Omit<Parameters<typeof createConfigItem>[0], 'projectId' | 'position'>,
) {
  list.push(createConfigItem({ ...fields, projectId, position: list.length }))
}

/**
 * Names match exactly, against the first item of that name; an entry of a name not yet there is appended,
 * and a later entry of that name then updates the appended item. The result is a new list; only the items
 * updated are new objects.
 */
export function mergeByName<T extends { name: string }>(
  working: readonly ConfigItem[],
  entries: readonly T[],
  update: (item: ConfigItem, entry: T) => ConfigItem,
  append: (list: ConfigItem[], entry: T) => void,
): ConfigItem[] {
  const list = [...working]
  const at = new Map<string, number>()
  list.forEach((item, index) => {
    if (!at.has(item.name)) at.set(item.name, index)
  })
  for (const entry of entries) {
    const index = at.get(entry.name)
    if (index !== undefined) {
      list[index] = update(list[index]!, entry)
      continue
    }
    append(list, entry)
    const added = list.at(-1)
    if (added && !at.has(added.name)) at.set(added.name, list.length - 1)
  }
  return list
}

/**
 * `.env` entries merged into a list: a known name sets the value of its first item only; a new name is
 * appended, uncategorised, with the given sensitivity. Nothing is removed.
 */
export function mergeEnvEntries(
  working: readonly ConfigItem[],
  entries: readonly EnvEntry[],
  projectId: string,
  sensitive: boolean,
): ConfigItem[] {
  return mergeByName(
    working,
    entries,
    (item, entry) => ({ ...item, value: entry.value }),
    (list, entry) => appendItem(list, projectId, { name: entry.name, value: entry.value, sensitive }),
  )
}

/**
 * The linked file's entries merged into a list, as a review or a push takes them: as `mergeEnvEntries` with
 * new names sensitive, except that a name several items hold is left as it is on every one of them.
 */
export function mergeFileEntries(
  working: readonly ConfigItem[],
  entries: readonly EnvEntry[],
  projectId: string,
): ConfigItem[] {
  const shared = sharedNames(working)
  return mergeEnvEntries(
    working,
    entries.filter((entry) => !shared.has(entry.name)),
    projectId,
    true,
  )
}
