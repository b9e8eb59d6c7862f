// A push from the .env card of a screen opened before a rotation: nothing is stored under the retired key.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import path from 'node:path'
import { describe, it } from 'node:test'

import { tempDir } from '../support/app.js'
import { answerOpenDialog } from '../support/file-dialog.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { openProjectFromDashboard } from '../support/organizations.js'
import { openSettings } from '../support/project.js'
import { apiAccount } from '../support/service.js'
import { STEP, click, waitForText } from '../support/ui.js'

const PROJECT = 'ledger-api'
const OWNER = { name: 'Ada', email: 'ada.pushrotation@example.test' }
const MEMBER = { name: 'Grace', email: 'grace.pushrotation@example.test' }
const SYNC_ERROR = '[data-testid="settings-sync-error"]'
const SYNC_SUCCESS = '[data-testid="settings-sync-success"]'

async function pushThroughPreview(browser) {
  await click(browser, 'button=Push (Local → Remote)')
  const dialog = await browser.$('[role="dialog"]')
  await waitForText(browser, '[role="dialog"]', '1 item to add')
  await (await dialog.$('button=Push')).click()
}

describe("the .env card's push after a rotation on another install", () => {
  const installs = twoMembersOfOneProject({ organization: 'Ledger Co', project: PROJECT, owner: OWNER, member: MEMBER })
  const envFile = path.join(tempDir('kovra-push-rotation-'), '.env')

  it('is refused as made under the retired key, and goes through under the new one', async () => {
    const member = installs.member.browser
    writeFileSync(envFile, 'API_TOKEN=from-file\n')
    await openProjectFromDashboard(member, PROJECT)
    await openSettings(member)
    await click(member, 'button=Link .env File')
    answerOpenDialog(envFile)
    await waitForText(member, SYNC_SUCCESS, 'File linked successfully.')

    // The owner has no one to wait for: the rotation commits at once, while the member's tab holds key v1.
    const owner = installs.owner.browser
    await openProjectFromDashboard(owner, PROJECT)
    await openSettings(owner)
    await waitForText(owner, '[data-testid="key-version"]', 'v1')
    await click(owner, '//button[normalize-space(.)="Rotate Encryption Key"]')
    // The committed rotation reloads the owner's project with its new key.
    await waitForText(owner, '[data-testid="key-version"]', 'v2')

    await pushThroughPreview(member)
    await waitForText(
      member,
      SYNC_ERROR,
      "Push failed: This project's key was rotated meanwhile; the project was reloaded. Try again.",
    )
    const account = await apiAccount(OWNER.name, OWNER.email)
    const [project] = (await (await account.get('/projects')).json()).filter((listed) => listed.name === PROJECT)
    const stored = async () => (await account.get(`/projects/${project.id}/config`)).json()
    assert.deepEqual(await stored(), [], 'nothing was stored under the retired key')

    // Once the project has come back under its new key, the push is made again from a fresh preview.
    await member.keys('Escape')
    await (await member.$('[role="dialog"]')).waitForExist({ ...STEP, reverse: true })
    await pushThroughPreview(member)
    await waitForText(member, SYNC_SUCCESS, 'Changes pushed successfully.')
    assert.deepEqual(
      (await stored()).map((item) => item.name),
      ['API_TOKEN'],
    )
    await (await owner.$('[role="tab"]=Config')).click()
    await waitForText(owner, '[data-testid="config-count"]', 'Config Items (1)', STEP)
    assert.equal(await (await owner.$('body')).getText().then((text) => text.includes('[DECRYPTION FAILED]')), false)
  })
})
