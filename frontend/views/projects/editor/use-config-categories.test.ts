import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import type { ConfigItem } from '@/api/records'
import { useConfigCategories } from './use-config-categories'

const item = (id: string, position: number, category?: string): ConfigItem => ({
  id,
  projectId: 'p1',
  name: id,
  value: '',
  sensitive: false,
  position,
  ...(category !== undefined && { category }),
})

function model(items: ConfigItem[]) {
  const working = ref(items)
  return { working, ...useConfigCategories(working) }
}

const ids = (items: ConfigItem[]) => items.map((i) => i.id)

describe('category order', () => {
  it('ranks categories by their smallest position, then empty ones in the order added', () => {
    const m = model([item('a', 5, 'web'), item('b', 1, 'db'), item('c', 0), item('d', 3, '')])
    m.addCategory('later')
    m.addCategory('db')
    expect(m.categories.value).toEqual(['db', 'web', 'later'])
    expect(ids(m.uncategorizedItems.value)).toEqual(['c', 'd'])
  })

  it('follows the order of the last category drop, then new names in set order', () => {
    const m = model([item('a', 0, 'x'), item('b', 1, 'y')])
    m.onCategoryOrderChange(['y', 'gone', 'x'])
    m.addCategory('z')
    expect(m.categories.value).toEqual(['y', 'x', 'z'])
  })

  it('keeps the same list while the names stay the same, so rows that take it need not re-render', () => {
    const m = model([item('a', 0, 'x'), item('b', 1)])
    const before = m.categories.value
    m.working.value[1]!.value = 'edited'
    m.working.value = [...m.working.value, item('c', 2, 'x')]
    expect(m.categories.value).toBe(before)
    m.working.value[1]!.category = 'y'
    expect(m.categories.value).toEqual(['x', 'y'])
  })
})

describe('collapse', () => {
  it('collapses the first categories to appear and leaves later ones expanded', async () => {
    const m = model([item('a', 0)])
    m.addCategory('first')
    await nextTick()
    m.addCategory('second')
    await nextTick()
    expect(m.isCategoryCollapsed('first')).toBe(true)
    expect(m.isCategoryCollapsed('second')).toBe(false)
    m.renameCategory('first', 'renamed')
    expect(m.isCategoryCollapsed('renamed')).toBe(false)
  })
})

describe('category changes', () => {
  it('merges a category renamed onto another, listed once', () => {
    const m = model([item('a', 0, 'x'), item('b', 1, 'y')])
    m.renameCategory('x', 'y')
    expect(m.categories.value).toEqual(['y'])
    expect(ids(m.getCategoryItems('y'))).toEqual(['a', 'b'])
  })

  it('deletes a category by taking the category off its items, which stay', () => {
    const m = model([item('a', 0, 'x'), item('b', 1)])
    m.deleteCategory('x')
    expect(m.hasCategories.value).toBe(false)
    expect(m.working.value[0]).not.toHaveProperty('category')
  })

  it('keeps a category added by name; one known only by its items leaves with its last item', () => {
    const m = model([item('a', 0, 'x')])
    m.addCategory('empty')
    m.moveItemToCategory('a', undefined)
    expect(m.categories.value).toEqual(['empty'])
  })
})

describe('positions', () => {
  it('stay contiguous from 0 in shown order after any sequence of drops', () => {
    let seed = 7
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n)
    const m = model(Array.from({ length: 12 }, (_, i) => item(`i${i}`, i * 3, ['a', 'b', undefined][i % 3])))
    const lists = () => [
      ...m.categories.value.map((name) => ({ name, items: m.getCategoryItems(name) })),
      { name: undefined, items: m.uncategorizedItems.value },
    ]
    for (let drop = 0; drop < 200; drop++) {
      const from = lists().filter((list) => list.items.length > 0)[random(2)] ?? lists()[0]!
      const to = lists()[random(lists().length)]!
      const moved = from.items[random(from.items.length)]
      if (!moved) continue
      const target = to.items.filter((i) => i.id !== moved.id)
      target.splice(random(target.length + 1), 0, moved)
      // Arrival, departure and the end of the drag, as the lists report them.
      if (to.name === undefined) m.onUncategorizedChange(target)
      else m.onCategoryItemsChange(to.name, target)
      if (from.name !== to.name) {
        const rest = from.items.filter((i) => i.id !== moved.id)
        if (from.name === undefined) m.onUncategorizedChange(rest)
        else m.onCategoryItemsChange(from.name, rest)
      }
      m.recalculatePositions()
      if (drop % 17 === 0) m.onCategoryOrderChange([...m.categories.value].reverse())
      const shown = lists().flatMap((list) => list.items)
      expect(shown.map((i) => i.position)).toEqual(shown.map((_, index) => index))
      expect(new Set(ids(shown)).size).toBe(12)
    }
  })

  it.each<[string, ConfigItem[], (m: ReturnType<typeof model>) => void]>([
    [
      'after the last category was deleted',
      [item('c1', 0, 'x'), item('c2', 1, 'x'), item('u1', 2)],
      (m) => {
        m.recalculatePositions()
        m.deleteCategory('x')
      },
    ],
    [
      'after an item was moved out of the only category',
      [item('u1', 0), item('c1', 1, 'x'), item('u2', 2)],
      (m) => {
        m.recalculatePositions()
        m.moveItemToCategory('c1', undefined)
      },
    ],
    [
      'with an item appended to loaded positions that have gaps',
      [item('a', 0), item('b', 5), item('c', 10), item('d', 3)],
      () => {},
    ],
  ])('numbers the flat view in the order it shows %s', (_, items, change) => {
    const m = model(items)
    change(m)
    expect(m.hasCategories.value).toBe(false)
    const shown = ids(m.working.value)
    m.recalculatePositions()
    expect([...m.working.value].sort((a, b) => a.position - b.position).map((i) => i.id)).toEqual(shown)
  })

  it('leaves the working list in the order last shown, so the flat view goes on from the categorised one', () => {
    const m = model([item('u1', 0), item('c1', 1, 'x'), item('c2', 2, 'x')])
    m.onCategoryItemsChange('x', [m.working.value[2]!, m.working.value[1]!])
    m.deleteCategory('x')
    expect(ids(m.working.value)).toEqual(['c2', 'c1', 'u1'])
    expect(m.working.value.map((i) => i.position)).toEqual([0, 1, 2])
  })

  it('renumbers the flat view by its new order, and later renumbering keeps it', () => {
    const m = model([item('a', 0), item('b', 4), item('c', 9)])
    m.onFlatReorder([m.working.value[2]!, m.working.value[0]!, m.working.value[1]!])
    m.recalculatePositions()
    expect(m.working.value.map((i) => [i.id, i.position])).toEqual([
      ['c', 0],
      ['a', 1],
      ['b', 2],
    ])
  })
})
