// Accessibility checks of the screen shown: axe-core's WCAG 2 A and AA rules, and the keyboard's tab order.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

/** Waits until no finite animation runs: a colour half-way through a fade-in would fail the contrast rule. */
async function waitForAnimations(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(() =>
        document
          .getAnimations()
          .every(
            (animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity,
          ),
      ),
    { timeout: 5000, interval: 50, timeoutMsg: 'an animation kept running' },
  )
}

/** Runs axe-core's WCAG 2 A and AA rules on the whole page and fails with every violation found on `screen`. */
export async function assertAccessible(browser, screen) {
  await waitForAnimations(browser)
  if (!(await browser.execute(() => 'axe' in window))) await browser.execute(axeSource)
  const violations = await browser.executeAsync((done) => {
    window.axe
      .run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] }, resultTypes: ['violations'] })
      .then((results) =>
        done(
          results.violations.map(
            (violation) =>
              `${violation.id}: ${violation.help}\n` +
              violation.nodes
                .map((node) => `    ${node.target.join(' ')}\n      ${node.failureSummary.replace(/\n/g, '\n      ')}`)
                .join('\n'),
          ),
        ),
      )
      .catch((failure) => done([`axe failed: ${failure}`]))
  })
  if (violations.length > 0) assert.fail(`accessibility violations on ${screen}:\n${violations.join('\n')}`)
}

/**
 * Presses Tab from the top of the install's page until focus has gone round once. Answers the stops in order, each as its
 * ARIA role (or tag) and accessible name as far as aria-label, aria-labelledby, a label or its text give it, and
 * the stops that show no focus indicator of at least 2 px (an outline, or a ring drawn as a box shadow).
 */
export async function tabStops(install, { limit = 60 } = {}) {
  const { browser } = install
  await install.focusWindow()
  // Focus starts just before the page's first element, as after a fresh load.
  await browser.execute(() => {
    const start = document.createElement('span')
    start.tabIndex = -1
    start.dataset.tabStart = ''
    document.body.prepend(start)
    start.focus()
  })
  const stops = []
  const unindicated = []
  for (let count = 0; count < limit; count++) {
    await browser.keys('Tab')
    const stop = await browser.execute(() => {
      const element = document.activeElement
      if (!element || element === document.body || 'tabStopSeen' in element.dataset) return null
      element.dataset.tabStopSeen = ''
      const style = getComputedStyle(element)
      const shadows = [...style.boxShadow.matchAll(/0px 0px 0px (\d+(?:\.\d+)?)px/g)]
      const indicated =
        (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2) ||
        shadows.some(([, spread]) => Number(spread) >= 2) ||
        // A stretched link or button draws its ring on the box it lays over its row.
        /0px 0px 0px [2-9]/.test(getComputedStyle(element, '::after').boxShadow)
      const labelledBy = element.getAttribute('aria-labelledby')
      const name =
        element.getAttribute('aria-label') ??
        (labelledBy && document.getElementById(labelledBy)?.textContent) ??
        element.labels?.[0]?.textContent ??
        element.innerText
      return {
        stop: `${element.getAttribute('role') ?? element.tagName.toLowerCase()} ${name.replace(/\s+/g, ' ').trim()}`,
        indicated,
      }
    })
    if (stop === null) break
    stops.push(stop.stop)
    if (!stop.indicated) unindicated.push(stop.stop)
  }
  await browser.execute(() => {
    document.querySelector('[data-tab-start]')?.remove()
    for (const seen of document.querySelectorAll('[data-tab-stop-seen]')) delete seen.dataset.tabStopSeen
  })
  return { stops, unindicated }
}

/** The sidebar's stops, first on every screen of the main layout while the sidebar is expanded. */
export const SIDEBAR_STOPS = [
  'button Collapse sidebar',
  'button Dashboard',
  'button Identities',
  'button Organizations',
  'button Settings',
]

/** Presses `key` with the element of `selector` focused, as a keyboard user does. */
export async function pressOn(install, selector, key) {
  const { browser } = install
  await install.focusWindow()
  const element = await browser.$(selector)
  await element.waitForDisplayed()
  await browser.execute((element) => element.focus(), element)
  await browser.keys(key)
}
