// The window commands: dragging by the drag strip and the maximize toggle.
import { facilityCommand, invoke } from './ipc'

export const startDragging = () => invoke<null>(facilityCommand('window', 'start_dragging'))

export const toggleMaximize = () => invoke<null>(facilityCommand('window', 'internal_toggle_maximize'))

/** Marks an element as the window's drag strip; the shell's page script handles the pointer. */
export const DRAG_REGION_ATTRIBUTE = 'data-kovra-drag-region'
