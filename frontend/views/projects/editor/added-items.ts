// Items that the Add Item dialog and the Secret Manager import bring into the working list.
import { type ConfigItem, SECRET_MANAGER_FIELDS } from '@/api/records'
import { appendItem, mergeByName } from '@/sync/merge-by-name'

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

export function mergeSecretImport(
  working: readonly ConfigItem[],
  imported: readonly SecretImportItem[],
  projectId: string,
): ConfigItem[] {
  return mergeByName(
    working,
    imported,
    (item, entry) => ({ ...item, ...definedFields(entry), value: entry.value ?? item.value, sensitive: true }),
    (list, entry) =>
      appendItem(list, projectId, { ...definedFields(entry), value: entry.value ?? '', sensitive: true }),
  )
}

export function appendNewItem(working: readonly ConfigItem[], entry: NewItemEntry, projectId: string): ConfigItem[] {
  const list = [...working]
  appendItem(list, projectId, entry)
  return list
}

function definedFields<T extends object>(entry: T): T {
  return Object.fromEntries(Object.entries(entry).filter(([, value]) => value !== undefined)) as T
}
