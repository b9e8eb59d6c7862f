import { type ConfigItem, createConfigItem, SECRET_MANAGER_FIELDS } from '@/api/records'
import type { EnvEntry } from '@/sync/env-format'

type LinkFields = Partial<Pick<ConfigItem, (typeof SECRET_MANAGER_FIELDS)[number]>>

/** An item chosen in the Secret Manager import: its fields overwrite a same-named item's. */
export type SecretImportItem = { name: string; value?: string; sensitive?: boolean } & LinkFields

/** A new item in the Add Item dialog; `category` is absent for "No category". */
export interface NewItemEntry {
  name: string
  value: string
  sensitive: boolean
  category?: string
}

function appended(
  list: ConfigItem[],
  projectId: string,
  fields: Omit<Parameters<typeof createConfigItem>[0], 'projectId' | 'position'>,
) {
  list.push(createConfigItem({ ...fields, projectId, position: list.length }))
}

/** Names match exactly, against the first working item of that name; the result is a new list. */
function mergeByName<T extends { name: string }>(
  working: readonly ConfigItem[],
  entries: readonly T[],
  update: (item: ConfigItem, entry: T) => ConfigItem,
  append: (list: ConfigItem[], entry: T) => void,
): ConfigItem[] {
  const list = [...working]
  for (const entry of entries) {
    const at = list.findIndex((item) => item.name === entry.name)
    if (at === -1) append(list, entry)
    else list[at] = update(list[at]!, entry)
  }
  return list
}

/** `.env` entries (review, the import dialog, the empty view): a match takes the value, the rest are appended. */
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
    (list, entry) => appended(list, projectId, { name: entry.name, value: entry.value, sensitive }),
  )
}

export function mergeSecretImport(
  working: readonly ConfigItem[],
  imported: readonly SecretImportItem[],
  projectId: string,
): ConfigItem[] {
  return mergeByName(
    working,
    imported,
    (item, entry) => ({ ...item, ...definedFields(entry), value: entry.value ?? item.value, sensitive: true }),
    (list, entry) => appended(list, projectId, { ...definedFields(entry), value: entry.value ?? '', sensitive: true }),
  )
}

export function appendNewItem(working: readonly ConfigItem[], entry: NewItemEntry, projectId: string): ConfigItem[] {
  const list = [...working]
  appended(list, projectId, entry)
  return list
}

function definedFields<T extends object>(entry: T): T {
  return Object.fromEntries(Object.entries(entry).filter(([, value]) => value !== undefined)) as T
}
