import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { launchInstall, signUpInApp } from '../support/accounts.js'
import { tempDir } from '../support/app.js'
import { answerSaveDialog } from '../support/file-dialog.js'
import {
  addMemberToOrganizationAndTeam,
  createOrganizationWithProject,
  openProjectFromDashboard,
} from '../support/organizations.js'
import { startService } from '../support/service.js'
import { click, type, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Rotating Labs'
const PROJECT = 'payments'
const OWNER = { name: 'Ada', email: 'ada.rotation@example.test' }
const ADMIN = { name: 'Grace', email: 'grace.rotation@example.test' }
const VALUE = { name: 'DATABASE_URL', value: 'postgres://db.internal/payments' }

const button = (text) => `//button[normalize-space(.)="${text}"]`

async function openSettings(browser) {
  await openProjectFromDashboard(browser, PROJECT)
  await click(browser, '[data-testid="tab-settings"]')
  await (await browser.$('[data-testid="key-rotation"]')).waitForDisplayed({ timeout: 30000 })
}

/** The project's one value, as the editor shows it once revealed. */
async function shownValue(browser) {
  await openProjectFromDashboard(browser, PROJECT)
  const row = await browser.$(`[data-testid="config-item-row"]*=${VALUE.name}`)
  await row.waitForDisplayed({ timeout: 30000 })
  return (await row.$('[data-testid="item-value"]').getProperty('textContent')).trim()
}

describe('a project key rotation started by the owner and approved by an admin on another install', () => {
  let service
  let owner
  let admin
  const folder = tempDir('kovra-rotation-')
  const original = path.join(folder, 'cert.pem')
  const bytes = Buffer.from(Array.from({ length: 2048 }, (_, i) => (i * 7) % 256))

  before(async () => {
    writeFileSync(original, bytes)
    service = await startService()
    ;[owner, admin] = await Promise.all([launchInstall(), launchInstall()])
    await signUpInApp(owner, OWNER)
    await signUpInApp(admin, ADMIN)
    await createOrganizationWithProject(owner.browser, ORGANIZATION, PROJECT)
    await addMemberToOrganizationAndTeam(owner.browser, ADMIN.email, OWNER.email, 'Admin')

    const { browser } = owner
    await openProjectFromDashboard(browser, PROJECT)
    await click(browser, button('Add Item Manually'))
    await type(browser, '#itemName', VALUE.name)
    await type(browser, '#itemValue', VALUE.value)
    await click(browser, `//*[@role="dialog"]//button[normalize-space(.)="Add Item"]`)
    await (await browser.$('[role="dialog"]')).waitForExist({ reverse: true })
    await click(browser, '[data-testid="config-save"]')
    await (await browser.$('[data-testid="unsaved-changes"]')).waitForExist({ reverse: true, timeout: 30000 })

    await click(browser, '[data-testid="tab-files"]')
    await click(browser, '[data-testid="open-upload"]')
    await (await browser.$('[data-testid="upload-file-input"]')).addValue(original)
    await click(browser, '[data-testid="upload-submit"]')
    await (await browser.$('[data-testid="file-row"]')).waitForDisplayed({ timeout: 30000 })
  })

  after(async () => {
    await Promise.all([owner?.close(), admin?.close()])
    service?.stop()
  })

  it('lets the owner start the rotation, which then waits for the admin', async () => {
    const { browser } = owner
    await openSettings(browser)
    await waitForText(browser, '[data-testid="key-version"]', 'v1')
    await click(browser, button('Rotate Encryption Key'))
    await waitForText(browser, '[data-testid="rotation-success"]', 'Key rotation initiated. Awaiting 1 approval(s).')
    await waitForText(browser, '[data-testid="rotation-pending"]', 'Pending Rotation to v2')
    await waitForText(browser, '[data-testid="rotation-approvals"]', 'Approvals: 0 / 1')
  })

  it('lets the admin verify and approve it, after which the project opens under the new key', async () => {
    const { browser } = admin
    await openSettings(browser)
    await waitForText(browser, '[data-testid="rotation-pending"]', OWNER.name)
    assert.equal(await (await browser.$(button('Approve'))).isEnabled(), false)
    await click(browser, button('Verify Decryption'))
    await waitForText(browser, '[data-testid="verification-result"]', 'Verification passed - all values match')
    await click(browser, button('Approve'))
    // The committed rotation reloads the project with its new key.
    await waitForText(browser, '[data-testid="key-version"]', 'v2')
    assert.equal(await (await browser.$('[data-testid="rotation-pending"]')).isExisting(), false)
  })

  it("refuses an upload from the owner's screen opened before the commit, and takes it after the reload", async () => {
    const { browser } = owner
    const late = path.join(folder, 'late.bin')
    const lateBytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 13) % 256))
    writeFileSync(late, lateBytes)
    // Still the screen opened under v1: nothing on it has been reloaded since the rotation was started.
    await click(browser, '[data-testid="tab-files"]')
    await click(browser, '[data-testid="open-upload"]')
    await (await browser.$('[data-testid="upload-file-input"]')).addValue(late)
    await click(browser, '[data-testid="upload-submit"]')
    await waitForText(
      browser,
      '[data-testid="upload-error"]',
      "This project's key was rotated meanwhile; the project was reloaded. Try again.",
    )
    await waitForText(browser, '[data-testid="selected-file"]', 'Selected: late.bin')
    await click(browser, '[data-testid="upload-submit"]')
    await browser.waitUntil(async () => (await browser.$$('[data-testid="file-row"]').length) === 2, {
      timeout: 30000,
      timeoutMsg: 'the second upload never listed',
    })

    const other = admin.browser
    await openProjectFromDashboard(other, PROJECT)
    await click(other, '[data-testid="tab-files"]')
    const saved = path.join(folder, 'late-saved.bin')
    await click(other, '[aria-label="Download late.bin"]')
    answerSaveDialog(saved)
    await waitForText(other, '[data-testid="files-success"]', `File saved to ${saved}`)
    assert.deepEqual(readFileSync(saved), lateBytes)
  })

  it('keeps every value and file readable for both, under the new key', async () => {
    for (const { browser } of [owner, admin]) assert.equal(await shownValue(browser), VALUE.value)

    const { browser } = admin
    await click(browser, '[data-testid="tab-files"]')
    const saved = path.join(folder, 'saved.pem')
    await click(browser, '[data-testid="download-file"]')
    answerSaveDialog(saved)
    await waitForText(browser, '[data-testid="files-success"]', `File saved to ${saved}`)
    assert.deepEqual(readFileSync(saved), bytes)
  })
})
