// Messages read out to screen readers through a live region.
let region: HTMLElement | undefined

/**
 * Has a screen reader read `text` politely, for the outcome of an action that moves no focus and changes no
 * text on screen (an entry moved by keyboard).
 */
export function announce(text: string): void {
  if (!region?.isConnected) {
    region = document.createElement('div')
    region.className = 'sr-only'
    region.setAttribute('aria-live', 'polite')
    document.body.append(region)
  }
  // Readers announce a change of the region's text, so the same text twice is cleared in between.
  region.textContent = ''
  const shown = region
  setTimeout(() => (shown.textContent = text), 50)
}
