import { describe, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { mergeEnvEntries, mergeFileEntries } from '@/sync/merge-by-name'
import { comparePush } from '@/sync/push-preview'
import {
  hasChanges,
  indexById,
  isAdded,
  isModified,
  MERGE_FIELDS,
  type MergeField,
  type Reapplied,
  reapplyChanges,
  sameField,
  settleField,
  settleItem,
} from './config-changes'
import { appendNewItem, mergeSecretImport } from './config-merge'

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
  const working = [
    item('a', { name: 'A', category: 'db', sensitive: false, position: 0 }),
    item('a2', { name: 'A', position: 1 }),
  ]

  it('updates the first item of a name, keeps its other fields, and appends the rest', () => {
    const merged = mergeEnvEntries(
      working,
      [
        { name: 'A', value: 'new' },
        { name: 'B', value: 'b' },
      ],
      'p1',
      false,
    )
    expect(merged[0]).toEqual({ ...working[0], value: 'new' })
    expect(merged[1]).toBe(working[1])
    expect(merged[2]).toMatchObject({ projectId: 'p1', name: 'B', value: 'b', sensitive: false, position: 2 })
    expect(merged[2]!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(merged[2]).not.toHaveProperty('category')
    expect(working).toHaveLength(2)
  })

  it('gives a name new to the list one item, with the value of its last entry', () => {
    const merged = mergeEnvEntries(
      working,
      [
        { name: 'B', value: '1' },
        { name: 'A', value: 'x' },
        { name: 'B', value: '2' },
      ],
      'p1',
      true,
    )
    expect(merged.map((i) => [i.name, i.value])).toEqual([
      ['A', 'x'],
      ['A', 'v-a2'],
      ['B', '2'],
    ])
  })

  // A review and a push take the file's entries the same way, and the push preview tells what they will do.
  it.each<[string, [string, string][], [string, string][], string, boolean]>([
    [
      'a name one item holds takes the value',
      [['B', 'b']],
      [
        ['A', 'v-a'],
        ['A', 'v-a2'],
        ['B', 'b'],
      ],
      'update B',
      false,
    ],
    [
      'a name two items hold changes neither',
      [['A', 'x']],
      [
        ['A', 'v-a'],
        ['A', 'v-a2'],
        ['B', 'v-b'],
      ],
      'shared A:2',
      false,
    ],
    [
      'a shared name with the last value only',
      [['A', 'v-a2']],
      [
        ['A', 'v-a'],
        ['A', 'v-a2'],
        ['B', 'v-b'],
      ],
      'shared A:2',
      true,
    ],
    [
      'a shared name beside a new one',
      [
        ['A', 'x'],
        ['C', 'c'],
      ],
      [
        ['A', 'v-a'],
        ['A', 'v-a2'],
        ['B', 'v-b'],
        ['C', 'c'],
      ],
      'add C, shared A:2',
      false,
    ],
  ])('file entries: %s', (_case, entries, merged, preview, nothingToBring) => {
    const remote = [...working, item('b', { name: 'B', position: 2 })]
    const local = entries.map(([name, value]) => ({ name, value }))
    expect(mergeFileEntries(remote, local, 'p1').map((i) => [i.name, i.value])).toEqual(merged)
    const comparison = comparePush(local, remote)
    expect(
      [
        ...comparison.toAdd.map((entry) => `add ${entry.name}`),
        ...comparison.toUpdate.map((entry) => `update ${entry.name}`),
        ...comparison.shared.map((shared) => `shared ${shared.name}:${shared.count}`),
      ].join(', '),
    ).toBe(preview)
    expect(comparison.nothingToBring).toBe(nothingToBring)
  })

  it('matches names exactly, case included', () => {
    const merged = mergeEnvEntries(working, [{ name: 'a', value: 'x' }], 'p1', true)
    expect(merged.map((i) => [i.name, i.sensitive])).toEqual([
      ['A', false],
      ['A', false],
      ['a', true],
    ])
  })

  it('lets a Secret Manager import overwrite and link a same-named item, keeping id, position and category', () => {
    const link = {
      secretManagerName: 'A',
      secretManagerConfigId: 'cfg',
      secretManagerVersion: '4',
      secretManagerLastSyncAt: 't',
    }
    const merged = mergeSecretImport(
      working,
      [
        { name: 'A', value: 'from-google', sensitive: true, ...link },
        { name: 'N', ...link },
      ],
      'p1',
    )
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
    expect(appendNewItem(working, { name: ' ', value: '', sensitive: false, category: 'db' }, 'p1')[2]!.category).toBe(
      'db',
    )
  })
})

describe('re-applying edits onto a list someone else saved', () => {
  const base = item('q', { name: 'QUOTED', value: 'v0', sensitive: false, position: 1 })
  const others = [item('first', { position: 0 }), item('last', { position: 2 })]
  const list = (one: ConfigItem | null) => (one ? [others[0]!, one, others[1]!] : [...others])
  // For each field: the loaded value, this user's and the other member's.
  const sides: Record<MergeField, [Partial<ConfigItem>, Partial<ConfigItem>, Partial<ConfigItem>]> = {
    name: [{}, { name: 'MINE' }, { name: 'THEIRS' }],
    value: [{}, { value: 'mine' }, { value: 'theirs' }],
    sensitive: [{}, { sensitive: true }, { sensitive: true }],
    category: [{}, { category: 'db' }, { category: 'api' }],
    position: [{}, { position: 3 }, { position: 4 }],
    link: [
      {},
      { secretManagerName: 'a', secretManagerConfigId: 'c1' },
      { secretManagerName: 'b', secretManagerVersion: '2' },
    ],
  }
  const fieldOf = (one: ConfigItem, field: MergeField) =>
    Object.fromEntries(MERGE_FIELDS[field].map((key) => [key, one[key] ?? null]))
  const expectField = (one: ConfigItem | undefined, field: MergeField, fields: Partial<ConfigItem>) =>
    expect(fieldOf(one!, field)).toEqual(fieldOf({ ...base, ...fields }, field))

  describe.each(Object.keys(sides) as MergeField[])('%s', (field) => {
    const [, mineFields, theirsFields] = sides[field]
    const mine = { ...base, ...mineFields }
    const theirs = { ...base, ...theirsFields }
    const run = (working: ConfigItem | null, fresh: ConfigItem | null) =>
      reapplyChanges(list(base), list(working), list(fresh))
    const merged = (result: Reapplied) => result.items.find((one) => one.id === 'q')

    it('changed here only: takes this change', () => {
      const result = run(mine, base)
      expectField(merged(result), field, mineFields)
      expect(result.conflicts).toEqual([])
    })

    it('changed there only: keeps the fresh value', () => {
      const result = run(base, theirs)
      expectField(merged(result), field, theirsFields)
      expect(result.conflicts).toEqual([])
    })

    it('changed on both sides: the same value is no conflict, different values wait for a choice', () => {
      expect(run(mine, mine).conflicts).toEqual([])
      if (sameField(mine, theirs, field)) return
      const result = run(mine, theirs)
      expectField(merged(result), field, theirsFields)
      expect(result.conflicts).toEqual([{ id: 'q', mine, theirs, fields: [field] }])
      const kept = settleField(result.items, result.conflicts, 'q', field, 'mine')
      expectField(
        kept.items.find((one) => one.id === 'q'),
        field,
        mineFields,
      )
      expect(kept.conflicts).toEqual([])
      expectField(
        settleField(result.items, result.conflicts, 'q', field, 'theirs').items.find((one) => one.id === 'q'),
        field,
        theirsFields,
      )
    })

    it('deleted here, changed there: kept until this user chooses', () => {
      const result = run(null, theirs)
      expectField(merged(result), field, theirsFields)
      expect(result.conflicts).toEqual([{ id: 'q', mine: null, theirs, fields: [] }])
      expect(settleItem(result.items, result.conflicts, 'q', 'mine').items.map((one) => one.id)).toEqual([
        'first',
        'last',
      ])
      expect(settleItem(result.items, result.conflicts, 'q', 'theirs').conflicts).toEqual([])
    })

    it('changed here, deleted there: kept with this change until this user chooses', () => {
      const result = run(mine, null)
      expectField(merged(result), field, mineFields)
      expect(result.conflicts).toEqual([{ id: 'q', mine, theirs: null, fields: [] }])
      expect(settleItem(result.items, result.conflicts, 'q', 'theirs').items.some((one) => one.id === 'q')).toBe(false)
    })
  })

  it('drops an item deleted on one side and left alone on the other', () => {
    expect(reapplyChanges(list(base), list(null), list(base)).items.map((one) => one.id)).toEqual(['first', 'last'])
    expect(reapplyChanges(list(base), list(base), list(null))).toEqual({ items: others, conflicts: [] })
  })

  it("keeps both edits of one item when they touch different fields, and both sides' new items", () => {
    const working = [...list({ ...base, sensitive: true }), item('mine-new', { position: 5 })]
    const fresh = [...list({ ...base, value: 'theirs' }), item('their-new', { position: 3 })]
    const result = reapplyChanges(list(base), working, fresh)
    expect(result.conflicts).toEqual([])
    expect(result.items.find((one) => one.id === 'q')).toMatchObject({ value: 'theirs', sensitive: true })
    expect(result.items.map((one) => one.id)).toEqual(['first', 'q', 'last', 'their-new', 'mine-new'])
  })

  it('keeps one copy of a new item that an earlier save, whose answer was lost, already stored', () => {
    const added = item('mine-new', { value: 'typed', position: 3 })
    const edited = { ...added, value: 'typed again' }
    const result = reapplyChanges(list(base), [...list(base), edited], [...list(base), added])
    expect(result).toEqual({ items: [...list(base), edited], conflicts: [] })
  })
})
