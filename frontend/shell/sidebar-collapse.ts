// The window's initial width; anything narrower collapses the sidebar by itself.
export const NARROW_BELOW_PX = 1200

export interface SidebarFold {
  collapsed: boolean
  /** The collapse came from the width rule, so widening the window may undo it. */
  collapsedByRule: boolean
}

export const initialFold: SidebarFold = { collapsed: false, collapsedByRule: false }

/** Runs when the sidebar is first shown and on every resize. */
export function applyWidth(fold: SidebarFold, innerWidth: number): SidebarFold {
  const narrow = innerWidth < NARROW_BELOW_PX
  if (narrow && !fold.collapsedByRule) return { collapsed: true, collapsedByRule: true }
  if (!narrow && fold.collapsedByRule) return { collapsed: false, collapsedByRule: false }
  return fold
}

export function toggleFold(fold: SidebarFold): SidebarFold {
  return { collapsed: !fold.collapsed, collapsedByRule: false }
}
