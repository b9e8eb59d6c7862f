import { describe, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { configItem as item } from '@/testing/config-item'
import {
  MERGE_FIELDS,
  type MergeField,
  type Reapplied,
  reapplyChanges,
  sameField,
  settleField,
  settleItem,
} from './save-conflict-merge'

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
