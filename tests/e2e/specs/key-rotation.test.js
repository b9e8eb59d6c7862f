import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { before, describe, it } from 'node:test'

import { assertAccessible } from '../support/a11y.js'
import { tempDir } from '../support/app.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { openProjectFromDashboard, showDashboard } from '../support/organizations.js'
import { addItem, downloadTo, openSettings, pickFileToUpload, save } from '../support/project.js'
import { click, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Rotating Labs'
const PROJECT = 'payments'
const OWNER = { name: 'Ada', email: 'ada.rotation@example.test' }
const ADMIN = { name: 'Grace', email: 'grace.rotation@example.test' }
const VALUE = { name: 'DATABASE_URL', value: 'postgres://db.internal/payments' }

const button = (text) => `//button[normalize-space(.)="${text}"]`

/** The project's one value, as the editor shows it once revealed. */
async function shownValue(browser) {
  await openProjectFromDashboard(browser, PROJECT)
  const row = await browser.$(`[data-testid="config-item-row"]*=${VALUE.name}`)
  await row.waitForDisplayed({ timeout: 30000 })
  return (await row.$('[data-testid="item-value"]').getProperty('textContent')).trim()
}

describe('a project key rotation started by the owner and approved by an admin on another install', () => {
  const installs = twoMembersOfOneProject({
    organization: ORGANIZATION,
    project: PROJECT,
    owner: OWNER,
    member: ADMIN,
    role: 'Admin',
  })
  const folder = tempDir('kovra-rotation-')
  const original = path.join(folder, 'cert.pem')
  const bytes = Buffer.from(Array.from({ length: 2048 }, (_, i) => (i * 7) % 256))

  before(async () => {
    writeFileSync(original, bytes)
    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await addItem(browser, VALUE, button('Add Item Manually'))
    await save(browser)

    await pickFileToUpload(browser, original)
    await click(browser, '[data-testid="upload-submit"]')
    await (await browser.$('[data-testid="file-row"]')).waitForDisplayed({ timeout: 30000 })
  })

  it('lets the owner start the rotation, which then waits for the admin', async () => {
    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await openSettings(browser)
    await waitForText(browser, '[data-testid="key-version"]', 'v1')
    await click(browser, button('Rotate Encryption Key'))
    await waitForText(browser, '[data-testid="rotation-success"]', 'Key rotation initiated. Awaiting 1 approval(s).')
    await waitForText(browser, '[data-testid="rotation-pending"]', 'Pending Rotation to v2')
    await waitForText(browser, '[data-testid="rotation-approvals"]', 'Approvals: 0 / 1')
    await assertAccessible(browser, "the project's settings with a pending rotation")
  })

  it('lets the admin verify and approve it, after which the project opens under the new key', async () => {
    const { browser } = installs.member
    await showDashboard(browser)
    await waitForText(browser, '[data-testid="pending-rotations"]', PROJECT)
    await assertAccessible(browser, 'the dashboard with a rotation to approve')
    await openProjectFromDashboard(browser, PROJECT)
    await openSettings(browser)
    await waitForText(browser, '[data-testid="rotation-pending"]', OWNER.name)
    assert.equal(await (await browser.$(button('Approve'))).isEnabled(), false)
    await click(browser, button('Verify Decryption'))
    await waitForText(browser, '[data-testid="verification-result"]', 'Verification passed - all values match')
    await assertAccessible(browser, 'a verified rotation')
    await click(browser, button('Approve'))
    // The committed rotation reloads the project with its new key.
    await waitForText(browser, '[data-testid="key-version"]', 'v2')
    assert.equal(await (await browser.$('[data-testid="rotation-pending"]')).isExisting(), false)
  })

  it("refuses an upload from the owner's screen opened before the commit, and takes it after the reload", async () => {
    const { browser } = installs.owner
    const late = path.join(folder, 'late.bin')
    const lateBytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 13) % 256))
    writeFileSync(late, lateBytes)
    // Still the screen opened under v1: nothing on it has been reloaded since the rotation was started.
    await pickFileToUpload(browser, late)
    await click(browser, '[data-testid="upload-submit"]')
    await waitForText(
      browser,
      '[data-testid="upload-error"]',
      "This project's key was rotated meanwhile; the project was reloaded. Try again.",
    )
    await waitForText(browser, '[data-testid="selected-file"]', 'Selected: late.bin')
    await assertAccessible(browser, 'a refused upload')
    await click(browser, '[data-testid="upload-submit"]')
    await browser.waitUntil(async () => (await browser.$$('[data-testid="file-row"]').length) === 2, {
      timeout: 30000,
      timeoutMsg: 'the second upload never listed',
    })

    const other = installs.member.browser
    await openProjectFromDashboard(other, PROJECT)
    await click(other, '[data-testid="tab-files"]')
    const saved = path.join(folder, 'late-saved.bin')
    await downloadTo(other, '[aria-label="Download late.bin"]', saved)
    assert.deepEqual(readFileSync(saved), lateBytes)
  })

  it('keeps every value and file readable for both, under the new key', async () => {
    for (const { browser } of [installs.owner, installs.member]) assert.equal(await shownValue(browser), VALUE.value)

    const { browser } = installs.member
    await click(browser, '[data-testid="tab-files"]')
    const saved = path.join(folder, 'saved.pem')
    await downloadTo(browser, '[data-testid="download-file"]', saved)
    assert.deepEqual(readFileSync(saved), bytes)
  })
})
