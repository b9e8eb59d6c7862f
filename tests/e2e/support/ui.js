// Small steps through the app's screens, each waiting for its element as a user would.
// Each step waits up to `timeout` ms: 30 s unless a slower screen needs more.
export const STEP = { timeout: 30000 }

export async function click(browser, selector, { timeout = STEP.timeout } = {}) {
  const element = await browser.$(selector)
  await element.waitForClickable({ timeout })
  await element.click()
}

export async function type(browser, selector, text, { timeout = STEP.timeout } = {}) {
  const element = await browser.$(selector)
  await element.waitForDisplayed({ timeout })
  await element.setValue(text)
}

/** Opens a select by its trigger and picks the option whose text contains `text`, or the first one. */
export async function choose(browser, trigger, text) {
  await click(browser, trigger)
  await click(browser, text ? `[role="option"]*=${text}` : '[role="option"]')
}

export async function waitForText(browser, selector, text, { timeout = STEP.timeout } = {}) {
  await browser.waitUntil(
    async () => (await browser.$$(selector).map((element) => element.getText())).some((shown) => shown.includes(text)),
    { timeout, timeoutMsg: `"${text}" never showed in ${selector}` },
  )
}

/** The button of the open dialog whose whole text is `text`. */
export const dialogButton = (text) => `//*[@role="dialog"]//button[normalize-space(.)="${text}"]`

/**
 * The controls that the window-drag strip covers: for each control that reaches into the strip's band, the
 * point just inside its top edge must hit the control itself, or a press there would move the window instead.
 */
export async function controlsUnderDragStrip(browser) {
  return browser.execute(() => {
    const strip = document.querySelector('[data-testid="drag-region"]')
    if (!strip) return ['no drag strip']
    const band = strip.getBoundingClientRect()
    const covered = []
    for (const control of document.querySelectorAll(
      'button, a[href], input, select, textarea, [role="button"], [role="tab"]',
    )) {
      const box = control.getBoundingClientRect()
      if (box.width === 0 || box.height === 0) continue
      if (box.top >= band.bottom || box.bottom <= band.top || box.right <= band.left || box.left >= band.right) continue
      const hit = document.elementFromPoint(box.left + box.width / 2, Math.max(box.top, band.top) + 1)
      if (!control.contains(hit)) covered.push(control.textContent.trim() || control.outerHTML.slice(0, 80))
    }
    return covered
  })
}

/** Whether the page as a whole scrolls: the layout keeps every scrolling inside its content area. */
export async function windowScrolls(browser) {
  return browser.execute(() => document.scrollingElement.scrollHeight > window.innerHeight)
}
