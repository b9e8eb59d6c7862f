import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { launchInstall, signUpInApp } from '../support/accounts.js'
import { tempDir } from '../support/app.js'
import {
  addMemberToOrganizationAndTeam,
  createOrganizationWithProject,
  openProjectFromDashboard,
} from '../support/organizations.js'
import { answerSaveDialog } from '../support/file-dialog.js'
import { startService } from '../support/service.js'
import { click, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Files Labs'
const PROJECT = 'assets'
const OWNER = { name: 'Ada', email: 'ada.files@example.test' }
const MEMBER = { name: 'Linus', email: 'linus.files@example.test' }

/** A file's name sits in a truncated line, whose rendered text WebKitWebDriver reports as empty. */
async function waitForFileNamed(browser, name) {
  await browser.waitUntil(
    async () =>
      (await browser.$$('[data-testid="file-name"]').map((row) => row.getProperty('textContent'))).includes(name),
    { timeout: 30000, timeoutMsg: `no file named ${name}` },
  )
}

describe('encrypted project files shared between two installs', () => {
  let service
  let owner
  let member
  const folder = tempDir('kovra-files-')
  const original = path.join(folder, 'every-byte.bin')
  const bytes = Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 256))

  before(async () => {
    writeFileSync(original, bytes)
    service = await startService()
    ;[owner, member] = await Promise.all([launchInstall(), launchInstall()])
    await signUpInApp(owner, OWNER)
    await signUpInApp(member, MEMBER)
    await createOrganizationWithProject(owner.browser, ORGANIZATION, PROJECT)
    await addMemberToOrganizationAndTeam(owner.browser, MEMBER.email, OWNER.email)
  })

  after(async () => {
    await Promise.all([owner?.close(), member?.close()])
    service?.stop()
  })

  it('lets the owner upload a file from the Files tab', async () => {
    const { browser } = owner
    await openProjectFromDashboard(browser, PROJECT)
    await click(browser, '[data-testid="tab-files"]')
    await click(browser, '[data-testid="open-upload"]')
    await (await browser.$('[data-testid="upload-file-input"]')).addValue(original)
    await waitForText(browser, '[data-testid="selected-file"]', 'Selected: every-byte.bin (4.0 KB)')
    await click(browser, '[data-testid="upload-submit"]')
    await waitForFileNamed(browser, 'every-byte.bin')
  })

  it('lets a plain member download and save the file, byte for byte, but not upload or delete', async () => {
    const { browser } = member
    await openProjectFromDashboard(browser, PROJECT)
    await click(browser, '[data-testid="tab-files"]')
    await waitForFileNamed(browser, 'every-byte.bin')
    assert.equal(await (await browser.$('[data-testid="open-upload"]')).isExisting(), false)
    assert.equal(await (await browser.$('[data-testid="delete-file"]')).isExisting(), false)

    const saved = path.join(folder, 'saved.bin')
    await click(browser, '[data-testid="download-file"]')
    answerSaveDialog(saved)
    await waitForText(browser, '[data-testid="files-success"]', `File saved to ${saved}`)
    assert.deepEqual(readFileSync(saved), bytes)
  })
})
