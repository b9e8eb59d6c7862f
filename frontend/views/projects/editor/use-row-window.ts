import { nextTick, onBeforeUnmount, onMounted, shallowRef, watch } from 'vue'

// Rows within this many view heights above or below the scroll area's view are made; the rest wait empty.
const MARGIN_VIEWS = 1
// Rows can come out taller than their empty entries and let further ones into view; a few rounds settle it.
const FILL_ROUNDS = 4

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent)
    if (overflowY === 'auto' || overflowY === 'scroll') return parent
  }
  return null
}

const keyOf = (entry: Element) => entry.getAttribute('data-sortable-key')

/**
 * Which entries of a long sortable list are made as full rows: those near the view of its scroll area.
 * Every entry keeps its element (empty, at a row's height, until its row is made), so the list's height,
 * the drag and drop indices and drops anywhere in it stay those of the whole list. A made row stays made,
 * keeping its state (revealed value, open panel, focus) when it is scrolled away.
 */
export function useRowWindow(listElement: () => HTMLElement | undefined, entries: () => unknown) {
  // A plain set and one version for it: a reactive set would track each of 1,000 keys on its own.
  const made = new Set<string>()
  const madeVersion = shallowRef(0)
  let observer: IntersectionObserver | undefined
  // The nearest scrolling ancestor (the app's content area), or none for the window's own scrolling.
  let scroller: HTMLElement | null = null
  // The entries' keys at the last fill: when the same keys come back in the same order (items replaced,
  // say after a save), no entry has moved and the observer keeps up.
  let filledKeys: (string | null)[] = []

  function make(entry: Element): boolean {
    const key = keyOf(entry)
    if (key === null || made.has(key)) return false
    made.add(key)
    madeVersion.value++
    observer?.unobserve(entry)
    return true
  }

  function band(): { top: number; bottom: number } {
    const { top, bottom } = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight }
    const margin = (bottom - top) * MARGIN_VIEWS
    return { top: top - margin, bottom: bottom + margin }
  }

  /** Makes the entries that now lie in the band; tells whether any was new. */
  function makeInView(list: HTMLElement): boolean {
    const { top, bottom } = band()
    const children = list.children
    // The entries are stacked in order: find the first that reaches into the band, then walk down.
    let low = 0
    let high = children.length
    while (low < high) {
      const middle = (low + high) >> 1
      if (children[middle]!.getBoundingClientRect().bottom < top) low = middle + 1
      else high = middle
    }
    let added = false
    for (let index = low; index < children.length; index++) {
      const child = children[index]!
      if (child.getBoundingClientRect().top > bottom) break
      added = make(child) || added
    }
    return added
  }

  // Runs before the list is first painted and after its entries change, so that no empty entry in view is
  // ever painted; later scrolling and layout changes reach the observer.
  async function fill() {
    const list = listElement()
    if (!list?.isConnected) return
    const keys = Array.from(list.children, keyOf)
    if (keys.length === filledKeys.length && keys.every((key, i) => key === filledKeys[i])) return
    filledKeys = keys
    for (const entry of list.children) if (!made.has(keyOf(entry) ?? '')) observer?.observe(entry)
    for (let round = 0; round < FILL_ROUNDS && list.isConnected && makeInView(list); round++) await nextTick()
  }

  onMounted(() => {
    const list = listElement()
    if (!list) return
    scroller = scrollParent(list)
    observer = new IntersectionObserver(
      (changes) => {
        for (const change of changes) if (change.isIntersecting) make(change.target)
      },
      { root: scroller, rootMargin: `${MARGIN_VIEWS * 100}% 0px` },
    )
    void fill()
  })
  watch(entries, () => void fill(), { flush: 'post' })
  onBeforeUnmount(() => observer?.disconnect())

  return {
    isMade: (key: string) => {
      void madeVersion.value
      return made.has(key)
    },
  }
}
