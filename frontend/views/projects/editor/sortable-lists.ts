// Which entries each mounted sortable list shows, by its element: a list that receives a dropped
// entry finds it here by key, so entries (decrypted values included) never go into DOM attributes.
const lists = new WeakMap<Element, (key: string) => unknown>()

export function registerSortableList(element: Element, find: (key: string) => unknown): void {
  lists.set(element, find)
}

export function unregisterSortableList(element: Element): void {
  lists.delete(element)
}

export function findSortableEntry(element: Element, key: string): unknown {
  return lists.get(element)?.(key)
}

/** Puts a node back at an index among the element children, inside the list's own markers. */
export function insertNodeAt(parent: Element, node: Element, index: number): void {
  const before = index === 0 ? (parent.children[0] ?? null) : (parent.children[index - 1]?.nextSibling ?? null)
  parent.insertBefore(node, before)
}
