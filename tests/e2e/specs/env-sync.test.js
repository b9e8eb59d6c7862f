import assert from 'node:assert/strict'
import { chmodSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { describe, it } from 'node:test'

import { assertAccessible, pressOn } from '../support/a11y.js'
import { tempDir } from '../support/app.js'
import { answerDialog } from '../support/dialogs.js'
import { answerOpenDialog } from '../support/file-dialog.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { openProjectFromDashboard, showDashboard } from '../support/organizations.js'
import { addItem, editItemValue, openSettings, save } from '../support/project.js'
import { STEP, click, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Sync Works'
const PROJECT = 'billing-api'
const OWNER = { name: 'Ada', email: 'ada.sync@example.test' }
const MEMBER = { name: 'Grace', email: 'grace.sync@example.test' }
const ROW = `//*[@data-testid="project-row"][.//*[@data-testid="project-row-name"][normalize-space(.)="${PROJECT}"]]`
const STATUS = '[data-testid="settings-sync-status"]'
const SYNC_SUCCESS = '[data-testid="settings-sync-success"]'

// The same reading rules as the app's, for the forms these files use: NAME=value, NAME="quoted", comments.
function entriesOf(text) {
  const entries = {}
  for (const line of text.split('\n')) {
    const match = /^(?:export )?([A-Za-z0-9_.-]+)=(.*)$/.exec(line)
    if (!match) continue
    const raw = match[2]
    entries[match[1]] = raw.startsWith('"') ? JSON.parse(raw) : raw
  }
  return entries
}

const fileEntries = (file) => entriesOf(readFileSync(file, 'utf8'))

async function button(scope, text) {
  const element = await scope.$(`button=${text}`)
  await element.waitForClickable(STEP)
  return element
}

/** Shows a freshly loaded dashboard and waits for the project's row. */
async function showProjectRow(browser) {
  await showDashboard(browser)
  await (await browser.$(ROW)).waitForDisplayed(STEP)
}

const BADGES = ['Remote changed', 'Local changed', 'Conflict', 'File missing']

/** Waits until the project's dashboard row shows the badge `label` and no other (none when undefined). */
async function waitForBadge(browser, label) {
  let text = ''
  await browser
    .waitUntil(async () => {
      text = await (await browser.$(ROW)).getProperty('textContent')
      return BADGES.every((badge) => text.includes(badge) === (badge === label))
    }, STEP)
    .catch(() => assert.fail(`the dashboard row showed "${text}", not ${label ?? 'no badge'}`))
}

/** Settings → "Link .env File", answered in the native chooser. */
async function linkFile(browser, filePath) {
  await openSettings(browser)
  await (await button(browser, 'Link .env File')).click()
  answerOpenDialog(filePath)
  await waitForText(browser, SYNC_SUCCESS, 'File linked successfully.')
  await waitForText(browser, STATUS, 'Synced')
}

/** Settings → Push: the preview must show `summary` before its Push is pressed. */
async function pushFile(browser, summary) {
  await (await button(browser, 'Push (Local → Remote)')).click()
  const dialog = await browser.$('[role="dialog"]')
  for (const line of summary) await waitForText(browser, '[role="dialog"]', line)
  await (await button(dialog, 'Push')).click()
  await waitForText(browser, SYNC_SUCCESS, 'Changes pushed successfully.')
  await dialog.waitForExist({ ...STEP, reverse: true })
}

/** The values of the editor's rows named `name`, in their order (their values are not masked). */
async function editorValuesOf(browser, name) {
  await (await browser.$('[data-testid="config-item-row"]')).waitForDisplayed(STEP)
  return browser.execute(
    (wanted) =>
      [...document.querySelectorAll('[data-testid="config-item-row"]')]
        .filter((row) => row.querySelector('[data-testid="item-name"]').textContent.trim() === wanted)
        .map((row) => row.querySelector('[data-testid="item-value"]').textContent.trim()),
    name,
  )
}

/** The values of every line of `file` that names `name`, in file order. */
const fileLinesOf = (file, name) =>
  readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.startsWith(`${name}=`))
    .map((line) => line.slice(name.length + 1))

/** Every row of the editor: its name and whether its value is masked (names sit in truncated lines). */
async function editorRows(browser) {
  await (await browser.$('[data-testid="config-item-row"]')).waitForDisplayed(STEP)
  return browser.execute(() =>
    [...document.querySelectorAll('[data-testid="config-item-row"]')].map((row) => [
      row.querySelector('[data-testid="item-name"]').textContent.trim(),
      row.querySelector('[data-testid="item-value"]').textContent.trim() === '••••••••••••',
    ]),
  )
}

describe('a project kept in step with a .env file on disk', () => {
  const installs = twoMembersOfOneProject({
    organization: ORGANIZATION,
    project: PROJECT,
    owner: OWNER,
    member: MEMBER,
  })
  const folder = tempDir('kovra-env-')
  const ownerFile = path.join(folder, 'owner.env')
  const memberFile = path.join(folder, 'member.env')

  it('links a file of three entries, pushes them through the preview and shows them in the editor', async () => {
    const { browser } = installs.owner
    writeFileSync(ownerFile, '# local\nAPI_KEY=key-1\nDB_PASSWORD="p@ss #1 word"\nexport DEBUG=false\n')
    await openProjectFromDashboard(browser, PROJECT)
    await linkFile(browser, ownerFile)
    await assertAccessible(browser, 'a linked .env file')
    await pushFile(browser, ['3 items to add'])
    await waitForText(browser, STATUS, 'Synced')

    await click(browser, '[role="tab"]=Config')
    await waitForText(browser, '[data-testid="config-count"]', 'Config Items (3)')
    // A value that came from a file is treated as a secret.
    assert.deepEqual(await editorRows(browser), [
      ['API_KEY', true],
      ['DB_PASSWORD', true],
      ['DEBUG', true],
    ])
  })

  it('shows an edit made on disk, and Save & Sync writes the reviewed values and an editor change to the file', async () => {
    const { browser } = installs.owner
    writeFileSync(ownerFile, 'API_KEY=key-2\nDB_PASSWORD="p@ss #1 word"\nDEBUG=false\n')
    await showProjectRow(browser)
    await waitForBadge(browser, 'Local changed')
    await assertAccessible(browser, 'the dashboard with a changed file')
    await click(browser, ROW)
    await waitForText(browser, '[data-testid="sync-banner"]', 'Local .env file has changed')
    await (await button(browser, 'Review Changes')).click()
    await (await browser.$('strong=Reviewing local changes.')).waitForDisplayed(STEP)
    await assertAccessible(browser, 'the review of local changes')
    // The editor's own change goes to the file along with the reviewed one.
    await editItemValue(browser, 'DEBUG', 'true')
    await (await button(browser, 'Save & Sync')).click()
    await (await browser.$('strong=Reviewing local changes.')).waitForExist({ ...STEP, reverse: true })

    assert.deepEqual(fileEntries(ownerFile), { API_KEY: 'key-2', DB_PASSWORD: 'p@ss #1 word', DEBUG: 'true' })
    await openSettings(browser)
    await waitForText(browser, STATUS, 'Synced')
  })

  it("shows a second member's push as a remote change, and the dashboard's Pull writes it into the file", async () => {
    writeFileSync(memberFile, 'API_KEY=key-from-grace\nNEW_FLAG=on\n')
    await openProjectFromDashboard(installs.member.browser, PROJECT)
    await linkFile(installs.member.browser, memberFile)
    await pushFile(installs.member.browser, ['1 item to add', '1 item to update'])

    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await openSettings(browser)
    await waitForText(browser, STATUS, 'Remote config changed')

    await showProjectRow(browser)
    await waitForBadge(browser, 'Remote changed')
    // From the keyboard: once the Pull button goes with the change, the focus is on the project's row.
    await pressOn(installs.owner, `${ROW}//button[normalize-space(.)="Pull"]`, 'Enter')
    await waitForBadge(browser, undefined)
    assert.equal(await browser.execute(() => document.activeElement?.textContent.trim()), PROJECT)
    // The member's push kept the items their file does not hold; the pull brings every item down.
    assert.deepEqual(fileEntries(ownerFile), {
      API_KEY: 'key-from-grace',
      DB_PASSWORD: 'p@ss #1 word',
      DEBUG: 'true',
      NEW_FLAG: 'on',
    })

    await openProjectFromDashboard(browser, PROJECT)
    await openSettings(browser)
    await waitForText(browser, STATUS, 'Synced')
  })

  it('asks before a pull replaces local changes, and leaves a file made read-only byte for byte as it was', async () => {
    const { browser } = installs.owner
    const local = `${readFileSync(ownerFile, 'utf8')}LOCAL_ONLY=mine\n`
    writeFileSync(ownerFile, local)
    await openSettings(browser)
    await (await browser.$(`//button[@aria-label="Refresh status"]`)).click()
    await waitForText(browser, STATUS, 'Local file changed')

    await (await button(browser, 'Pull (Remote → Local)')).click()
    await answerDialog('Replace Local File', 'no')
    await (await button(browser, 'Pull (Remote → Local)')).waitForEnabled(STEP)
    assert.equal(readFileSync(ownerFile, 'utf8'), local)

    chmodSync(ownerFile, 0o444)
    await (await button(browser, 'Pull (Remote → Local)')).click()
    await answerDialog('Replace Local File', 'yes')
    await waitForText(
      browser,
      '[data-testid="settings-sync-error"]',
      'Pull failed: Failed to write file: Permission denied (os error 13)',
    )
    await assertAccessible(browser, 'a refused pull')
    assert.equal(readFileSync(ownerFile, 'utf8'), local)
    assert.equal(statSync(ownerFile).mode & 0o777, 0o444)
    assert.equal(await (await browser.$(SYNC_SUCCESS)).isExisting(), false)
    chmodSync(ownerFile, 0o644)
  })

  it('keeps both values of a name two members added through Pull, Review → Save & Sync and Push', async () => {
    const SHARED = 'NEW_SHARED is the name of 2 items in Kovra: rename one to sync it.'
    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await addItem(browser, { name: 'NEW_SHARED', value: 'added-by-A' })
    await save(browser)
    await openProjectFromDashboard(installs.member.browser, PROJECT)
    await addItem(installs.member.browser, { name: 'NEW_SHARED', value: 'added-by-B' })
    await save(installs.member.browser)

    // The pull writes both lines, and says so in the card until the next action there.
    await openProjectFromDashboard(browser, PROJECT)
    await openSettings(browser)
    await (await button(browser, 'Pull (Remote → Local)')).click()
    // The test before left a local change in the file.
    await answerDialog('Replace Local File', 'yes')
    await waitForText(browser, SYNC_SUCCESS, 'Local file updated from remote.')
    await waitForText(browser, '[data-testid="settings-sync-notices"]', 'Written more than once to the local .env file')
    await waitForText(browser, '[data-testid="settings-sync-notices"]', SHARED)
    assert.deepEqual(fileLinesOf(ownerFile, 'NEW_SHARED'), ['added-by-A', 'added-by-B'])

    writeFileSync(ownerFile, `${readFileSync(ownerFile, 'utf8')}UNRELATED=1\n`)
    await openProjectFromDashboard(browser, PROJECT)
    await (await button(browser, 'Review Changes')).click()
    await waitForText(browser, '[data-testid="review-notices"]', SHARED)
    await (await button(browser, 'Save & Sync')).click()
    await (await browser.$('strong=Reviewing local changes.')).waitForExist({ ...STEP, reverse: true })
    assert.deepEqual(fileLinesOf(ownerFile, 'NEW_SHARED'), ['added-by-A', 'added-by-B'])
    assert.deepEqual(await editorValuesOf(browser, 'NEW_SHARED'), ['added-by-A', 'added-by-B'])

    // A line of that name changed in the file changes neither item; the preview names it.
    writeFileSync(
      ownerFile,
      `${readFileSync(ownerFile, 'utf8').replace('NEW_SHARED=added-by-B', 'NEW_SHARED=from-file')}PUSHED=1\n`,
    )
    await openSettings(browser)
    await pushFile(browser, ['1 item to add', SHARED])
    await openProjectFromDashboard(installs.member.browser, PROJECT)
    assert.deepEqual(await editorValuesOf(installs.member.browser, 'NEW_SHARED'), ['added-by-A', 'added-by-B'])
    assert.deepEqual(await editorValuesOf(installs.member.browser, 'PUSHED'), ['••••••••••••'])
  })

  it("reads a folder in the file's place as missing, and Pull writes a deleted file again, for its owner only", async () => {
    const { browser } = installs.owner
    rmSync(ownerFile)
    mkdirSync(ownerFile)
    await showProjectRow(browser)
    await waitForBadge(browser, 'File missing')
    await click(browser, ROW)
    await openSettings(browser)
    await waitForText(browser, STATUS, 'File missing')
    assert.equal(await (await browser.$('button=Push (Local → Remote)')).isEnabled(), false)
    await (await button(browser, 'Pull (Remote → Local)')).click()
    await waitForText(browser, '[data-testid="settings-sync-error"]', 'Pull failed: Failed to write file: ')
    assert.ok(statSync(ownerFile).isDirectory())

    rmSync(ownerFile, { recursive: true })
    await (await button(browser, 'Pull (Remote → Local)')).click()
    await waitForText(browser, SYNC_SUCCESS, 'Local file updated from remote.')
    await waitForText(browser, STATUS, 'Synced')
    assert.equal(fileEntries(ownerFile).API_KEY, 'key-from-grace')
    assert.equal(statSync(ownerFile).mode & 0o777, 0o600)
  })
})
