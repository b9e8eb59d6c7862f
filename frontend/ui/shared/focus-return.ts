// Focus handed back to the control that opened a dialog or menu.
import { nextTick } from 'vue'

type Focusable = HTMLElement | null | undefined

const canTakeFocus = (element: Focusable): element is HTMLElement =>
  !!element && element.isConnected && !(element as HTMLButtonElement).disabled

/**
 * After an action started from `control`: a control that was disabled or removed meanwhile has dropped the
 * focus to the page, so it goes back to the control, or to `fallback` when the control can no longer take it.
 * Focus that something else took meanwhile (a dialog, the user) stays where it is.
 */
export function returnFocus(control: Focusable, fallback: Focusable): void {
  const active = document.activeElement
  const dropped = !active || active === document.body || (active === control && !canTakeFocus(control))
  if (!dropped) return
  if (canTakeFocus(control)) control.focus()
  else if (canTakeFocus(fallback)) fallback.focus()
}

/** Runs `action`; if `control` had the focus when it started, returns the focus as `returnFocus` does. */
export async function keepingFocus<T>(
  control: () => Focusable,
  fallback: () => Focusable,
  action: () => Promise<T>,
): Promise<T> {
  const held = control() === document.activeElement
  try {
    return await action()
  } finally {
    if (held) {
      await nextTick()
      returnFocus(control(), fallback())
    }
  }
}
