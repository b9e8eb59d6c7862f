// The editor's categories: the items grouped, renamed, moved and ordered.
import { computed, type Ref, ref, watch } from 'vue'
import type { ConfigItem } from '@/api/records'

const categoryOf = (item: ConfigItem) => item.category || undefined

/** The item in another category (none for undefined), as a new object: items are replaced, never changed. */
function withCategory(item: ConfigItem, name: string | undefined): ConfigItem {
  if (name ? item.category === name : !('category' in item)) return item
  const copy = { ...item }
  if (name) copy.category = name
  else delete copy.category
  return copy
}

/** Items of a list in a remembered id order first, then the rest by position. */
function ordered(items: ConfigItem[], order: readonly string[] | undefined): ConfigItem[] {
  const byPosition = (a: ConfigItem, b: ConfigItem) => a.position - b.position
  if (!order || order.length === 0) return items.sort(byPosition)
  const rank = new Map(order.map((id, index) => [id, index]))
  const known = items.filter((item) => rank.has(item.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!)
  const rest = items.filter((item) => !rank.has(item.id)).sort(byPosition)
  return [...known, ...rest]
}

/**
 * Categories, their order, collapse state and the items' positions over the editor's working list. Every
 * change sets a new list with new objects for the items it changes, so the list may be a shallow ref.
 */
export function useConfigCategories(working: Ref<ConfigItem[]>) {
  const collapsedCategories = ref(new Set<string>())
  const emptyCategories = ref<string[]>([])
  const categoryOrder = ref<string[]>([])
  const categoryItemOrder = ref(new Map<string, string[]>())
  const uncategorizedOrder = ref<string[]>([])
  let collapseInitialized = false

  const categorySet = computed(() => {
    const names = new Set<string>()
    for (const item of working.value) {
      const category = categoryOf(item)
      if (category) names.add(category)
    }
    for (const name of emptyCategories.value) names.add(name)
    return [...names]
  })

  const itemsByCategory = computed(() => {
    const lists = new Map<string, ConfigItem[]>()
    const uncategorized: ConfigItem[] = []
    for (const item of working.value) {
      const category = categoryOf(item)
      if (!category) uncategorized.push(item)
      else if (lists.has(category)) lists.get(category)!.push(item)
      else lists.set(category, [item])
    }
    for (const [name, items] of lists) lists.set(name, ordered(items, categoryItemOrder.value.get(name)))
    return { lists, uncategorized: ordered(uncategorized, uncategorizedOrder.value) }
  })

  // The same names keep the same array, so that an edit elsewhere in the list does not re-render every row.
  const categories = computed((previous?: string[]) => {
    const next = categoryNames()
    return previous && previous.length === next.length && previous.every((name, i) => name === next[i])
      ? previous
      : next
  })

  function categoryNames(): string[] {
    const set = categorySet.value
    if (categoryOrder.value.length > 0) {
      const inSet = new Set(set)
      const listed = [...new Set(categoryOrder.value.filter((name) => inSet.has(name)))]
      const seen = new Set(listed)
      return [...listed, ...set.filter((name) => !seen.has(name))]
    }
    const lists = itemsByCategory.value.lists
    const rank = (name: string) => {
      const items = lists.get(name)
      return items ? Math.min(...items.map((item) => item.position)) : Infinity
    }
    // Stable sort: equal ranks, and the categories without items, keep set order.
    return [...set].sort((a, b) => {
      const ra = rank(a)
      const rb = rank(b)
      return ra === rb ? 0 : ra < rb ? -1 : 1
    })
  }

  const hasCategories = computed(() => categories.value.length > 0)
  const categoriesForDrag = computed(() => categories.value.map((name) => ({ name })))
  const uncategorizedItems = computed(() => itemsByCategory.value.uncategorized)

  function getCategoryItems(name: string): ConfigItem[] {
    return itemsByCategory.value.lists.get(name) ?? []
  }

  // The first categories to appear start collapsed; later ones start expanded.
  watch(
    categories,
    (names) => {
      if (collapseInitialized || names.length === 0) return
      collapsedCategories.value = new Set(names)
      collapseInitialized = true
    },
    { immediate: true },
  )

  function toggleCategory(name: string) {
    const next = new Set(collapsedCategories.value)
    if (!next.delete(name)) next.add(name)
    collapsedCategories.value = next
  }

  const isCategoryCollapsed = (name: string) => collapsedCategories.value.has(name)

  function addCategory(name: string) {
    if (!categories.value.includes(name)) emptyCategories.value = [...emptyCategories.value, name]
  }

  function renameCategory(oldName: string, newName: string) {
    working.value = working.value.map((item) => (item.category === oldName ? withCategory(item, newName) : item))
    const rename = (names: string[]) => names.map((name) => (name === oldName ? newName : name))
    emptyCategories.value = rename(emptyCategories.value)
    categoryOrder.value = rename(categoryOrder.value)
    const orders = new Map(categoryItemOrder.value)
    const order = orders.get(oldName)
    if (order) {
      orders.delete(oldName)
      orders.set(newName, [...(orders.get(newName) ?? []), ...order])
    }
    categoryItemOrder.value = orders
  }

  function deleteCategory(name: string) {
    working.value = working.value.map((item) => (item.category === name ? withCategory(item, undefined) : item))
    emptyCategories.value = emptyCategories.value.filter((candidate) => candidate !== name)
    const collapsed = new Set(collapsedCategories.value)
    collapsed.delete(name)
    collapsedCategories.value = collapsed
    const orders = new Map(categoryItemOrder.value)
    orders.delete(name)
    categoryItemOrder.value = orders
  }

  function setCategory(ids: ReadonlySet<string>, name: string | undefined) {
    working.value = working.value.map((item) => (ids.has(item.id) ? withCategory(item, name) : item))
  }

  function moveItemToCategory(itemId: string, name: string | undefined) {
    if (!working.value.some((candidate) => candidate.id === itemId)) return
    setCategory(new Set([itemId]), name)
    recalculatePositions()
  }

  /** Positions from 0 without gaps: categorised items in category order, then the uncategorized ones. */
  function recalculatePositions() {
    const lists = categories.value.map((name) => [name, getCategoryItems(name)] as const)
    // Without categories the flat view shows the working list as it stands (say, just after the last
    // category was deleted), and that is the order to keep.
    const uncategorized = lists.length === 0 ? [...working.value] : uncategorizedItems.value
    const positions = new Map<ConfigItem, number>()
    const orders = new Map(categoryItemOrder.value)
    for (const [name, items] of lists) {
      for (const item of items) positions.set(item, positions.size)
      orders.set(
        name,
        items.map((item) => item.id),
      )
    }
    for (const item of uncategorized) positions.set(item, positions.size)
    categoryItemOrder.value = orders
    uncategorizedOrder.value = uncategorized.map((item) => item.id)
    let renumbered = false
    const list = working.value.map((item) => {
      const position = positions.get(item) ?? item.position
      if (position === item.position) return item
      renumbered = true
      return { ...item, position }
    })
    // The working list follows what was shown, so the flat view (after the last category goes) and the
    // copied text go on in that order.
    const unordered = list.some((item, i) => i > 0 && list[i - 1]!.position > item.position)
    if (unordered) working.value = list.sort((a, b) => a.position - b.position)
    else if (renumbered) working.value = list
  }

  function onCategoryOrderChange(names: string[]) {
    categoryOrder.value = [...names]
    recalculatePositions()
  }

  function onCategoryDragUpdate(entries: { name: string }[]) {
    onCategoryOrderChange(entries.map((entry) => entry.name))
  }

  function onCategoryItemsChange(name: string, items: ConfigItem[]) {
    const ids = items.map((item) => item.id)
    categoryItemOrder.value = new Map(categoryItemOrder.value).set(name, ids)
    setCategory(new Set(ids), name)
    recalculatePositions()
  }

  function onUncategorizedChange(items: ConfigItem[]) {
    const ids = items.map((item) => item.id)
    uncategorizedOrder.value = ids
    setCategory(new Set(ids), undefined)
    recalculatePositions()
  }

  /** The flat view's drop: positions follow the new order, which later renumbering keeps. */
  function onFlatReorder(items: ConfigItem[]) {
    working.value = items.map((item, index) => (item.position === index ? item : { ...item, position: index }))
    uncategorizedOrder.value = items.map((item) => item.id)
  }

  return {
    collapsedCategories,
    emptyCategories,
    categoryOrder,
    categories,
    hasCategories,
    categoriesForDrag,
    uncategorizedItems,
    getCategoryItems,
    toggleCategory,
    isCategoryCollapsed,
    addCategory,
    renameCategory,
    deleteCategory,
    moveItemToCategory,
    recalculatePositions,
    onCategoryOrderChange,
    onCategoryDragUpdate,
    onCategoryItemsChange,
    onUncategorizedChange,
    onFlatReorder,
  }
}
