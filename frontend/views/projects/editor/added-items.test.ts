import { describe, expect, it } from 'vitest'
import { mergeEnvEntries, mergeFileEntries } from '@/sync/merge-by-name'
import { comparePush } from '@/sync/push-preview'
import { configItem as item } from '@/testing/config-item'
import { appendNewItem, mergeSecretImport } from './added-items'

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
