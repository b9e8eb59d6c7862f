import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { assertAccessible } from '../support/a11y.js'
import { enterLinkingCode, launchInstall, signInWithNewVault, signUpInApp, unlockVault } from '../support/accounts.js'
import { createOrganization, createTeam } from '../support/organizations.js'
import { startService } from '../support/service.js'
import { click, dialogButton, waitForText, windowScrolls } from '../support/ui.js'

const ACCOUNT = { name: 'Ada', email: 'ada.devices@example.test' }
const ORGANIZATION = 'Rotation Labs'
const SLOW = { timeout: 60000 }

describe('two installs of one account: approval, then a master key rotation', () => {
  let service
  let first
  let second

  before(async () => {
    service = await startService()
    ;[first, second] = await Promise.all([launchInstall(), launchInstall()])
    await signUpInApp(first, ACCOUNT)
    await createOrganization(first.browser, ORGANIZATION, SLOW)
  })

  after(async () => {
    await Promise.all([first?.close(), second?.close()])
    service?.stop()
  })

  it('approves the second install from the first after comparing fingerprints', async () => {
    await signInWithNewVault(second, ACCOUNT)
    await (await second.browser.$('#identity-device-name')).waitForDisplayed(SLOW)
    await (await second.browser.$('#identity-device-name')).setValue('Second install')
    await click(second.browser, '#identity-approve', SLOW)
    const waiting = await second.browser.$('[data-testid="key-fingerprint-value"]')
    await waiting.waitForDisplayed(SLOW)
    const fingerprint = await waiting.getText()
    assert.match(fingerprint, /^[0-9a-f]{16}$/)
    await assertAccessible(second.browser, 'the wait for approval')

    const { browser } = first
    await click(browser, '[data-testid="nav-identities"]', SLOW)
    const pending = await browser.$('[data-testid="device-row"][data-device-name="Second install"]')
    await pending.waitForDisplayed(SLOW)
    assert.equal(await (await pending.$('[data-testid="key-fingerprint-value"]')).getText(), fingerprint)
    await assertAccessible(browser, 'the identities with a device to approve')
    await (await pending.$('button=Approve')).click()
    const dialog = await browser.$('[role="dialog"]')
    await dialog.waitForDisplayed(SLOW)
    assert.equal(await (await dialog.$('[data-testid="key-fingerprint-value"]')).getText(), fingerprint)
    await assertAccessible(browser, 'the approval dialog')
    await click(browser, 'button=Approve Access', SLOW)
    await waitForText(browser, '[data-testid="device-row"][data-device-name="Second install"]', 'Verified', SLOW)

    // The second install polls every 3 s and takes up the master key sealed to it.
    await (await second.browser.$('h1=Dashboard')).waitForDisplayed(SLOW)
  })

  it("says on hover why this install's own device cannot be removed", async () => {
    const { browser } = first
    await click(browser, '[data-testid="nav-identities"]', SLOW)
    const remove = await browser.$('[data-testid="device-row"] button[aria-label="Cannot delete current device"]')
    await remove.waitForExist(SLOW)
    assert.equal(await remove.isEnabled(), false)
    // A disabled button is not "interactable" to WebDriver; the pointer is moved to its centre by hand.
    const centre = await browser.execute((button) => {
      const box = button.getBoundingClientRect()
      return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) }
    }, remove)
    const to = (dx) => ({ type: 'pointerMove', x: centre.x + dx, y: centre.y, origin: 'viewport' })
    const moves = [to(0), { type: 'pause', duration: 100 }, to(1)]
    await browser.performActions([
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: moves },
    ])
    // The element with the tooltip role is the hidden copy for screen readers: its text is read, not its look.
    await browser.waitUntil(
      () => browser.execute(() => document.querySelector('[role="tooltip"]')?.textContent.trim() ?? ''),
      { ...SLOW, timeoutMsg: 'no tooltip showed' },
    )
    assert.equal(
      await browser.execute(() => document.querySelector('[role="tooltip"]').textContent.trim()),
      'Cannot delete current device',
    )
    await browser.releaseActions()
  })

  it('rotates the master key on the first install and shows the new phrase once', async () => {
    const { browser } = first
    await click(browser, '[data-testid="nav-settings"]', SLOW)
    const publicKey = await browser.$('#settings-public-key')
    await publicKey.waitForDisplayed(SLOW)
    const before = await publicKey.getValue()
    await assertAccessible(browser, 'the settings')
    await click(browser, 'button*=Rotate Master Key', SLOW)
    const phrase = await browser.$('[data-testid="new-recovery-phrase"]')
    await phrase.waitForDisplayed(SLOW)
    assert.equal((await phrase.getText()).trim().split(' ').length, 12)
    await waitForText(
      browser,
      '[data-testid="settings-status"]',
      'Key rotation complete! Please save your new recovery phrase.',
      SLOW,
    )
    assert.notEqual(await publicKey.getValue(), before)
    await assertAccessible(browser, 'the new recovery phrase after a rotation')
    await click(browser, '#phrase-confirmed', SLOW)
    await click(browser, 'button=Done', SLOW)
    await (await browser.$('[data-testid="new-recovery-phrase"]')).waitForDisplayed({ reverse: true, ...SLOW })
  })

  it('lets the second install reload its keys and use the organization key again', async () => {
    const { browser } = second
    await click(browser, '[data-testid="nav-organizations"]', SLOW)
    const band = await browser.$('[data-testid="master-key-rotated-band"]')
    await band.waitForDisplayed(SLOW)
    // The band takes its own row above the layout; the window does not grow by it.
    assert.equal(await windowScrolls(browser), false)
    await assertAccessible(browser, 'the band of a master key rotated elsewhere')
    await (await band.$('button=Reload Keys')).click()
    await waitForText(browser, '[data-sonner-toast]', 'Keys reloaded successfully', SLOW)

    // Creating a team needs the organization key, which only the new master key opens now.
    await click(browser, `[data-testid="organization-card"]*=${ORGANIZATION}`, SLOW)
    await click(browser, 'button=Teams', SLOW)
    await createTeam(browser, 'Ops', SLOW)
  })

  it('removes the second install from the first, which signs the second out at its next action', async () => {
    // The second install signs out and in again first: that new session ends with the device too.
    await click(second.browser, '[data-testid="nav-settings"]', SLOW)
    await click(second.browser, 'button*=Log Out', SLOW)
    await unlockVault(second)
    await click(second.browser, 'button*=Sign in with GitHub', SLOW)
    await enterLinkingCode(second, ACCOUNT)
    await (await second.browser.$('[data-testid="app-root"][data-screen="layout"]')).waitForExist(SLOW)

    const { browser } = first
    await click(browser, '[data-testid="nav-identities"]', SLOW)
    const row = '[data-testid="device-row"][data-device-name="Second install"]'
    await (await browser.$(row)).waitForDisplayed(SLOW)
    await click(browser, `${row} button[aria-label="Remove Device"]`, SLOW)
    await waitForText(
      browser,
      '[data-testid="delete-advice"]',
      'for full protection, rotate your master key in Settings',
      SLOW,
    )
    await assertAccessible(browser, 'the device removal dialog')
    await click(browser, dialogButton('Remove Device'), SLOW)
    await (await browser.$(row)).waitForExist({ reverse: true, ...SLOW })

    // Any request of the second install is refused now, and so is its refresh: it is back at the sign-in screen.
    await click(second.browser, '[data-testid="nav-identities"]', SLOW)
    await (await second.browser.$('button*=Sign in with GitHub')).waitForDisplayed(SLOW)
    await click(browser, '[data-testid="nav-organizations"]', SLOW)
    await waitForText(browser, '[data-testid="organization-card"]', ORGANIZATION, SLOW)
  })
})
