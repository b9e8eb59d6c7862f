import { nextTick } from 'vue'

/**
 * The attributes of a drag handle's button, named after what it moves. The keyboard's way to do what dragging
 * it does: Alt+Arrow Up or Down moves the entry one place.
 */
export const handleAttributes = (moved: string) =>
  ({
    type: 'button',
    'aria-label': `Reorder ${moved}`,
    'aria-keyshortcuts': 'Alt+ArrowUp Alt+ArrowDown',
    title: 'Drag to reorder, or press Alt+Arrow Up or Down',
  }) as const

/** The places a key press on a drag handle moves its entry: -1 for Alt+Arrow Up, 1 for Alt+Arrow Down, else 0. */
function reorderStep(event: KeyboardEvent): number {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return 0
  return event.key === 'ArrowUp' ? -1 : event.key === 'ArrowDown' ? 1 : 0
}

/** A copy of the list with the entry at `from` moved to `to`, as a drop there leaves it. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  const moved = [...list]
  const [entry] = moved.splice(from, 1)
  moved.splice(to, 0, entry as T)
  return moved
}

/**
 * A key press on a drag handle: Alt+Arrow Up or Down moves its entry through `move`. The list re-renders after a
 * move and may move the handle's own node, which drops its focus: it gets it back.
 */
export function onReorderKey(event: KeyboardEvent, move: (step: number) => void): void {
  const step = reorderStep(event)
  if (!step) return
  event.preventDefault()
  move(step)
  const handle = event.currentTarget as HTMLElement
  void nextTick(() => {
    if (handle.isConnected && document.activeElement !== handle) handle.focus()
  })
}

/**
 * The list with the entry that `isMoved` finds moved `step` places, and the words that announce it (`moved` names
 * the entry); null where it has no place to go.
 */
export function stepEntry<T>(
  list: readonly T[],
  isMoved: (entry: T) => boolean,
  step: number,
  moved: string,
): { list: T[]; announcement: string } | null {
  const from = list.findIndex(isMoved)
  const to = from + step
  if (from === -1 || to < 0 || to >= list.length) return null
  return { list: moveEntry(list, from, to), announcement: `Moved ${moved} to position ${to + 1} of ${list.length}` }
}
