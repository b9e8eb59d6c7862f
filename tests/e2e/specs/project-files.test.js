import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { describe, it } from 'node:test'

import { assertAccessible } from '../support/a11y.js'
import { tempDir } from '../support/app.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { openProjectFromDashboard } from '../support/organizations.js'
import { downloadTo, pickFileToUpload } from '../support/project.js'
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
  const installs = twoMembersOfOneProject({
    organization: ORGANIZATION,
    project: PROJECT,
    owner: OWNER,
    member: MEMBER,
  })
  const folder = tempDir('kovra-files-')
  const original = path.join(folder, 'every-byte.bin')
  const bytes = Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 256))
  writeFileSync(original, bytes)

  it('lets the owner upload a file from the Files tab', async () => {
    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await pickFileToUpload(browser, original)
    await waitForText(browser, '[data-testid="selected-file"]', 'Selected: every-byte.bin (4.0 KB)')
    await assertAccessible(browser, 'a file chosen to upload')
    await click(browser, '[data-testid="upload-submit"]')
    await waitForFileNamed(browser, 'every-byte.bin')
  })

  it('lets a plain member download and save the file, byte for byte, but not upload or delete', async () => {
    const { browser } = installs.member
    await openProjectFromDashboard(browser, PROJECT)
    await click(browser, '[data-testid="tab-files"]')
    await waitForFileNamed(browser, 'every-byte.bin')
    assert.equal(await (await browser.$('[data-testid="open-upload"]')).isExisting(), false)
    assert.equal(await (await browser.$('[data-testid="delete-file"]')).isExisting(), false)
    await assertAccessible(browser, "a member's files")

    const saved = path.join(folder, 'saved.bin')
    await downloadTo(browser, '[data-testid="download-file"]', saved)
    assert.deepEqual(readFileSync(saved), bytes)
  })
})
