import { describe, expect, it } from 'vitest'
import { z } from 'zod/mini'
import { configItemList } from './config-item-list'
import { configItemSchema } from './records'

const schema = z.array(configItemSchema)

/** The reader must give exactly the schema's answer: the same items, key for key in the same order, or the same refusal. */
function expectReadAsTheSchemaDoes(answer: unknown) {
  const read = configItemList.safeParse(answer)
  const expected = schema.safeParse(answer)
  expect(read.success).toBe(expected.success)
  if (read.success && expected.success) {
    expect(read.data).toStrictEqual(expected.data)
    expect(read.data.map((item) => Object.keys(item))).toEqual(expected.data.map((item) => Object.keys(item)))
    for (const item of read.data) expect(Object.getPrototypeOf(item)).toBe(Object.prototype)
    expect(read.data.map((item) => item.creator && Object.keys(item.creator))).toEqual(
      expected.data.map((item) => item.creator && Object.keys(item.creator)),
    )
  } else if (!read.success && !expected.success) {
    expect(read.error.issues).toEqual(expected.error.issues)
  }
  return read
}

// An item as the service writes it: keys sorted, the service's own fields, a person per side.
const stored = {
  category: 'Database',
  createdAt: '2026-12-16T08:00:00Z',
  creator: { email: 'ann@example.test', name: 'Ann' },
  id: 'i1',
  name: 'DB_URL',
  position: 0,
  projectId: 'p1',
  secretManagerConfigId: 'sm1',
  secretManagerLastSyncAt: '2026-12-16T07:00:00Z',
  secretManagerName: 'db-url',
  secretManagerVersion: '3',
  sensitive: true,
  updatedAt: '2026-12-16T08:00:00Z',
  updater: { email: 'bo@example.test', name: 'Bo' },
  value: 'ENC',
}
const { category: _c, secretManagerName: _n, creator: _p, ...bare } = stored

describe('the stored item list', () => {
  it.each([
    ['every field', [stored]],
    ['only the required fields', [{ id: 'i', projectId: 'p', name: 'A', value: 'v', sensitive: false, position: 3 }]],
    ['fields the app does not know, kept', [{ ...stored, serviceRevision: 7, audit: { by: 'x' }, 0: 'zero' }]],
    ['empty optional fields, read as absent', [{ ...stored, category: null, secretManagerName: '', creator: {} }]],
    [
      'an empty time and people without a name or an e-mail',
      [{ ...stored, createdAt: null, updater: { email: null } }],
    ],
    ['a person with fields of its own, dropped', [{ ...bare, creator: { name: 'Ann', email: 'a@b', role: 'x' } }]],
    ['an own "__proto__" key, dropped', JSON.parse(`[{"__proto__": {"x": 1}, ${JSON.stringify(bare).slice(1)}]`)],
    ['no items', []],
  ])('with %s reads as the schema reads it', (_, answer) => {
    expect(expectReadAsTheSchemaDoes(answer).success).toBe(true)
  })

  it.each([
    ['not a list', { items: [stored] }],
    ['no answer', null],
    ['an item that is no object', [stored, null]],
    ['an item that is a list', [[]]],
    ['an item without an id', [bare, { ...bare, id: undefined }]],
    ['a value that is no text', [{ ...bare, value: null }]],
    ['a position that is no integer', [{ ...bare, position: 1.5 }]],
    ['a position as text', [{ ...bare, position: '1' }]],
    ['sensitive as text', [{ ...bare, sensitive: 'true' }]],
    ['a category that is a list', [{ ...bare, category: [] }]],
    ['a Google version as a number', [{ ...bare, secretManagerVersion: 3 }]],
    ['a creator that is text', [{ ...bare, creator: 'Ann' }]],
    ['a creator whose name is a number', [{ ...bare, creator: { name: 1, email: 'a@b' } }]],
  ])('with %s is refused as the schema refuses it', (_, answer) => {
    expect(expectReadAsTheSchemaDoes(answer).success).toBe(false)
  })
})
