import { describe, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { hasChanges, indexById, isAdded, isModified, reapplyChanges } from './config-changes'
import { appendNewItem, mergeEnvEntries, mergeSecretImport } from './config-merge'

const item = (id: string, fields: Partial<ConfigItem> = {}): ConfigItem => ({
  id,
  projectId: 'p1',
  name: id.toUpperCase(),
  value: `v-${id}`,
  sensitive: false,
  position: 0,
  ...fields,
})

describe('change tests', () => {
  const loaded = item('a', { category: 'db', secretManagerName: 's' })
  const snapshot = indexById([loaded])

  it.each<[string, Partial<ConfigItem>, boolean]>([
    ['unchanged', {}, false],
    ['name', { name: 'OTHER' }, true],
    ['value', { value: 'new' }, true],
    ['value emptied', { value: '' }, true],
    ['sensitive', { sensitive: true }, true],
    ['position', { position: 3 }, true],
    ['category', { category: 'api' }, true],
    ['category removed', { category: undefined }, true],
    ['link removed', { secretManagerName: undefined }, true],
    ['version set', { secretManagerVersion: '2' }, true],
    ['null for an absent field', { secretManagerConfigId: null as unknown as undefined }, false],
    ['service fields only', { updatedAt: '2027-01-01T00:00:00Z', creator: { name: 'X', email: 'x@y' } }, false],
  ])('%s -> modified %s', (_case, fields, modified) => {
    expect(isModified({ ...loaded, ...fields }, snapshot)).toBe(modified)
    expect(isAdded({ ...loaded, ...fields }, snapshot)).toBe(false)
  })

  it('counts a new id as added, never as modified', () => {
    expect(isAdded(item('b'), snapshot)).toBe(true)
    expect(isModified(item('b'), snapshot)).toBe(false)
  })

  it.each<[string, ConfigItem[], boolean]>([
    ['same list', [{ ...loaded }, item('b', { position: 1 })], false],
    ['one deleted, one added: same count', [{ ...loaded }, item('c', { position: 1 })], true],
    ['one deleted', [{ ...loaded }], true],
    ['one added', [{ ...loaded }, item('b', { position: 1 }), item('c')], true],
    ['one changed', [{ ...loaded, value: 'x' }, item('b', { position: 1 })], true],
  ])('hasChanges: %s -> %s', (_case, working, expected) => {
    expect(hasChanges(working, indexById([loaded, item('b', { position: 1 })]))).toBe(expected)
  })
})

describe('merging entries by name', () => {
  const working = [item('a', { name: 'A', category: 'db', sensitive: false, position: 0 }), item('a2', { name: 'A', position: 1 })]

  it('updates the first item of a name, keeps its other fields, and appends the rest', () => {
    const merged = mergeEnvEntries(working, [{ name: 'A', value: 'new' }, { name: 'B', value: 'b' }], 'p1', false)
    expect(merged[0]).toEqual({ ...working[0], value: 'new' })
    expect(merged[1]).toBe(working[1])
    expect(merged[2]).toMatchObject({ projectId: 'p1', name: 'B', value: 'b', sensitive: false, position: 2 })
    expect(merged[2]!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(merged[2]).not.toHaveProperty('category')
    expect(working).toHaveLength(2)
  })

  it('matches names exactly, case included', () => {
    const merged = mergeEnvEntries(working, [{ name: 'a', value: 'x' }], 'p1', true)
    expect(merged.map((i) => [i.name, i.sensitive])).toEqual([['A', false], ['A', false], ['a', true]])
  })

  it('lets a Secret Manager import overwrite and link a same-named item, keeping id, position and category', () => {
    const link = { secretManagerName: 'A', secretManagerConfigId: 'cfg', secretManagerVersion: '4', secretManagerLastSyncAt: 't' }
    const merged = mergeSecretImport(working, [{ name: 'A', value: 'from-google', sensitive: true, ...link }, { name: 'N', ...link }], 'p1')
    expect(merged[0]).toEqual({ ...working[0], value: 'from-google', sensitive: true, ...link })
    expect(merged[2]).toMatchObject({ name: 'N', value: '', sensitive: true, position: 2, ...link })
  })

  it('keeps the value when the import brings none', () => {
    expect(mergeSecretImport(working, [{ name: 'A', secretManagerName: 'x' }], 'p1')[0]!.value).toBe(working[0]!.value)
  })

  it('always appends from Add Item, a repeated name too, with no category unless chosen', () => {
    const merged = appendNewItem(working, { name: 'A', value: '', sensitive: true }, 'p1')
    expect(merged).toHaveLength(3)
    expect(merged[2]).not.toHaveProperty('category')
    expect(appendNewItem(working, { name: ' ', value: '', sensitive: false, category: 'db' }, 'p1')[2]!.category).toBe('db')
  })
})

describe('re-applying edits onto a list someone else saved', () => {
  const loaded = [item('keep', { position: 0 }), item('edit', { position: 1 }), item('drop', { position: 2 })]

  it('applies deletions, changes and additions by id and takes everything else fresh', () => {
    const working = [loaded[0]!, { ...loaded[1]!, value: 'mine' }, item('new', { position: 3 })]
    const fresh = [
      { ...loaded[0]!, value: 'theirs' },
      { ...loaded[1]!, value: 'theirs too' },
      loaded[2]!,
      item('their-new', { position: 3 }),
    ]
    const result = reapplyChanges(loaded, working, fresh)
    expect(result.map((i) => [i.id, i.value])).toEqual([
      ['keep', 'theirs'],
      ['edit', 'mine'],
      ['their-new', 'v-their-new'],
      ['new', 'v-new'],
    ])
  })

  it('keeps an edit of an item the other side deleted', () => {
    const working = [{ ...loaded[1]!, value: 'mine' }, loaded[0]!, loaded[2]!]
    const result = reapplyChanges(loaded, working, [loaded[0]!, loaded[2]!])
    expect(result.map((i) => i.id)).toEqual(['keep', 'edit', 'drop'])
  })
})
