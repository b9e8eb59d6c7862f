// A project's stored item list read from the service's answer in one pass.
import { z } from 'zod/mini'
import type { AnswerReader } from './api-client'
import { isEmptyField } from './empty-field'
import { type ConfigItem, configItemSchema, SECRET_MANAGER_FIELDS } from './records'

const configItemsSchema = z.array(configItemSchema)

const TEXTS = ['id', 'projectId', 'name', 'value'] as const
const OPTIONAL_TEXTS = ['category', ...SECRET_MANAGER_FIELDS, 'createdAt', 'updatedAt'] as const
const PEOPLE = ['creator', 'updater'] as const
const SCHEMA_KEYS = new Set<string>(Object.keys(configItemSchema.def.shape))
const READ_KEYS = new Set<string>([...TEXTS, 'sensitive', 'position', ...OPTIONAL_TEXTS, ...PEOPLE])
// A field added to the schema, or taken from it, and not here: every answer goes through the schema.
const readsTheSchema = READ_KEYS.size === SCHEMA_KEYS.size && [...READ_KEYS].every((key) => SCHEMA_KEYS.has(key))

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
const isShownText = (value: unknown) => value === undefined || value === null || typeof value === 'string'

/**
 * One item as `configItemSchema` reads it (keys in the schema's order, then the unknown ones), or undefined
 * where the item is anything but the plain shape a service sends.
 */
function plainItem(entry: unknown): ConfigItem | undefined {
  if (!isRecord(entry)) return undefined
  const item: Record<string, unknown> = {}
  for (const key of TEXTS) {
    if (typeof entry[key] !== 'string') return undefined
    item[key] = entry[key]
  }
  if (typeof entry.sensitive !== 'boolean' || !Number.isSafeInteger(entry.position)) return undefined
  item.sensitive = entry.sensitive
  item.position = entry.position
  for (const key of OPTIONAL_TEXTS) {
    if (!(key in entry)) continue
    const value = entry[key]
    if (isEmptyField(value)) item[key] = undefined
    else if (typeof value === 'string') item[key] = value
    else return undefined
  }
  for (const key of PEOPLE) {
    if (!(key in entry)) continue
    const person = entry[key]
    if (isEmptyField(person)) item[key] = undefined
    else if (isRecord(person) && isShownText(person.name) && isShownText(person.email))
      item[key] = { name: person.name ?? '', email: person.email ?? '' }
    else return undefined
  }
  for (const key in entry) if (!SCHEMA_KEYS.has(key) && key !== '__proto__') item[key] = entry[key]
  return item as ConfigItem
}

/**
 * Reads a stored item list as `z.array(configItemSchema)` does, with the same result. The schema's field by
 * field reading cost a large part of opening a long list in the page, so the plain shape is read here in one
 * pass; an answer with any other item goes through the schema, which refuses it (or reads it) as always.
 */
export const configItemList: AnswerReader<ConfigItem[]> = {
  safeParse(answer) {
    if (!readsTheSchema || !Array.isArray(answer)) return configItemsSchema.safeParse(answer)
    const items: ConfigItem[] = []
    for (const entry of answer) {
      const item = plainItem(entry)
      if (!item) return configItemsSchema.safeParse(answer)
      items.push(item)
    }
    return { success: true as const, data: items }
  },
}
