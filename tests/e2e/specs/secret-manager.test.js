import assert from 'node:assert/strict'
import { before, describe, it } from 'node:test'

import { assertAccessible } from '../support/a11y.js'
import { pressKeys, waitForWindows, windowName } from '../support/dialogs.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { addGoogleSecret, googleServiceAccount, setGoogleVersionState } from '../support/google.js'
import { openProjectFromDashboard } from '../support/organizations.js'
import { pasteIntoEmptyEditor, save } from '../support/project.js'
import { apiAccount } from '../support/service.js'
import { STEP, click, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Fjord Systems'
const PROJECT = 'billing-api'
const GOOGLE_PROJECT = 'fjord-prod'
const OWNER = { name: 'Ada', email: 'ada@example.test' }
const MEMBER = { name: 'Grace', email: 'grace@example.test' }

// Controls found as a user finds them: by role and by the text or label they show.
const quoted = (text) => JSON.stringify(text)
const button = (name) => `//button[normalize-space()=${quoted(name)} or @aria-label=${quoted(name)}]`
const tab = (name) => `//*[@role="tab"][normalize-space()=${quoted(name)}]`
const labelled = (label) => `//*[@id=//label[normalize-space()=${quoted(label)}]/@for]`
const dialog = '//*[@role="dialog"]'
const row = (name) => `//*[@data-testid="config-item-row"][.//*[@title=${quoted(name)}]]`

async function paste(browser, label, text) {
  const field = await browser.$(labelled(label))
  await field.waitForDisplayed(STEP)
  // Typed key by key, a 2 KB key file takes long; a paste lands in the field at once.
  await browser.execute(
    (element, value) => {
      element.value = value
      element.dispatchEvent(new Event('input', { bubbles: true }))
    },
    field,
    text,
  )
}

async function storedItems(projectId) {
  const account = await apiAccount(MEMBER.name, MEMBER.email)
  const items = await (await account.get(`/projects/${projectId}/config`)).json()
  return Object.fromEntries(items.map((item) => [item.name, item]))
}

describe('Secret Manager: a provider, an import and a sync', () => {
  const installs = twoMembersOfOneProject({
    organization: ORGANIZATION,
    project: PROJECT,
    owner: OWNER,
    member: MEMBER,
  })
  let projectId

  before(async () => {
    await addGoogleSecret(GOOGLE_PROJECT, 'DATABASE_URL', 'postgres://db.internal/billing')
    await addGoogleSecret(GOOGLE_PROJECT, 'STRIPE_KEY', 'sk_live_first')

    // The project already holds a configuration, one of whose names the import will take over.
    const { browser } = installs.owner
    projectId = await openProjectFromDashboard(browser, PROJECT)
    await pasteIntoEmptyEditor(browser, ['STRIPE_KEY=sk_test_placeholder', 'PORT=8080'])
    await waitForText(browser, 'h2', 'Config Items (2)')
    await save(browser)
  })

  it('lets the administrator add a provider whose key passes the connection test', async () => {
    const { browser } = installs.owner
    const credentials = await googleServiceAccount(GOOGLE_PROJECT)
    await click(browser, tab('External providers'))
    await waitForText(browser, 'section', 'No Secret Manager configurations found.')
    await assertAccessible(browser, 'the external providers')
    await click(browser, button('Add Configuration'))
    await (await browser.$(labelled('Configuration Name'))).setValue('Production')
    await paste(browser, 'Service Account Key (JSON)', credentials)
    await click(browser, button('Test Connection'))
    await waitForText(browser, '[role="status"]', 'Connection Successful! Found 2 secrets.')

    // Another key after a passed test must pass its own: one Google does not know is refused.
    await paste(browser, 'Service Account Key (JSON)', await googleServiceAccount(GOOGLE_PROJECT, { register: false }))
    assert.equal(await (await browser.$(button('Save'))).isEnabled(), false, 'a changed key is untested')
    await click(browser, button('Test Connection'))
    await waitForText(browser, '[role="alert"]', 'Connection test failed. Check permissions or key validity.')
    await assertAccessible(browser, 'a refused connection test')
    assert.equal(await (await browser.$(button('Save'))).isEnabled(), false, 'a refused key cannot be saved')

    await paste(browser, 'Service Account Key (JSON)', credentials)
    await click(browser, button('Test Connection'))
    await waitForText(browser, '[role="status"]', 'Connection Successful! Found 2 secrets.')
    await click(browser, button('Save'))
    await (
      await browser.$('//*[@role="group"][@aria-label="Production"]//*[@role="img"][@aria-label="Connected"]')
    ).waitForDisplayed(STEP)

    const [config] = await (
      await (await apiAccount(OWNER.name, OWNER.email)).get(`/projects/${projectId}/secret-managers`)
    ).json()
    assert.equal(config.name, 'Production')
    assert.ok(!config.encryptedKey.includes('PRIVATE KEY'), 'the service holds the key only encrypted')
  })

  it('lets a member import two secrets into the editor and save them linked', async () => {
    const { browser } = installs.member
    const before = await storedItems(projectId)
    await openProjectFromDashboard(browser, PROJECT)
    await waitForText(browser, 'h2', 'Config Items (2)')
    await click(browser, button('From Secret Manager'))
    await click(browser, `${dialog}${labelled('DATABASE_URL')}`)
    await click(browser, `${dialog}${labelled('STRIPE_KEY')}`)
    await waitForText(browser, dialog, 'Selected: 2')
    await assertAccessible(browser, 'the Secret Manager import')
    await click(browser, `${dialog}${button('Import Selected')}`)
    await (await browser.$(dialog)).waitForExist({ ...STEP, reverse: true })
    await waitForText(browser, 'h2', 'Config Items (3)')
    for (const name of ['DATABASE_URL', 'STRIPE_KEY']) {
      assert.ok(await (await browser.$(`${row(name)}//*[@aria-label="Linked to Secret Manager"]`)).isExisting(), name)
    }
    await save(browser)

    const items = await storedItems(projectId)
    for (const name of ['DATABASE_URL', 'STRIPE_KEY']) {
      assert.equal(items[name].secretManagerName, name)
      assert.equal(items[name].secretManagerVersion, '1')
      assert.equal(items[name].sensitive, true)
    }
    assert.equal(items.STRIPE_KEY.id, before.STRIPE_KEY.id, 'an imported name takes over the item of that name')
    assert.equal(items.PORT.secretManagerName, undefined)
    assert.notEqual(items.STRIPE_KEY.value, 'sk_live_first', 'values reach the service only encrypted')
  })

  it("brings a secret's new version into its row with Sync", async () => {
    assert.equal(await addGoogleSecret(GOOGLE_PROJECT, 'STRIPE_KEY', 'sk_live_second'), '2')
    const { browser } = installs.member
    const stripe = row('STRIPE_KEY')
    await click(browser, `${stripe}${button('Edit settings')}`)
    await click(browser, `${stripe}${button('Sync')}`)
    await browser.waitUntil(async () => (await (await browser.$(stripe)).getText()).includes('(v2)'), {
      ...STEP,
      timeoutMsg: 'the row never showed version 2',
    })
    await assertAccessible(browser, "a linked item's settings")
    await click(browser, `${stripe}${button('Toggle visibility')}`)
    // The driver gives no visible text for the value button (its text is a truncated span): read its content.
    const value = await browser.$(`${stripe}${button('Click to copy value')}`)
    await browser.waitUntil(async () => (await value.getProperty('textContent')).trim() === 'sk_live_second', {
      ...STEP,
      timeoutMsg: 'the synced value never showed',
    })
    await save(browser)

    const items = await storedItems(projectId)
    assert.equal(items.STRIPE_KEY.secretManagerVersion, '2')
  })

  it("tells of a refused Sync in Google's own words, in a native box titled with the app's name", async () => {
    const version = await addGoogleSecret(GOOGLE_PROJECT, 'STRIPE_KEY', 'sk_live_third')
    await setGoogleVersionState(GOOGLE_PROJECT, 'STRIPE_KEY', Number(version), 'DISABLED')
    const { browser } = installs.member
    // The native box's text is out of the driver's reach: what the page hands it is noted on the way.
    await browser.execute(() => {
      const nativeAlert = window.alert
      window.shownAlerts = []
      window.alert = (message) => {
        window.shownAlerts.push(String(message))
        nativeAlert(message)
      }
    })
    const pid = installs.member.appPid()
    const [main] = await waitForWindows(pid, 1)
    await click(browser, `${row('STRIPE_KEY')}${button('Sync')}`)

    const box = (await waitForWindows(pid, 2)).find((id) => id !== main)
    assert.equal(await windowName(box), 'Kovra')
    assert.deepEqual(await browser.execute(() => window.shownAlerts), [
      'Failed to sync secret: Error: Failed to fetch secret value: ' +
        `Secret Version [projects/${GOOGLE_PROJECT}/secrets/STRIPE_KEY/versions/${version}] is in DISABLED state.`,
    ])
    await pressKeys(box, 'Return')
    await browser.waitUntil(async () => (await waitForWindows(pid, 1)).length === 1, {
      ...STEP,
      timeoutMsg: 'the box stayed',
    })
    assert.ok((await (await browser.$(row('STRIPE_KEY'))).getText()).includes('(v2)'), 'a refused Sync leaves the item')
  })

  it('unlinks an item with its Secret Manager switch, keeping the value', async () => {
    const { browser } = installs.member
    const stripe = row('STRIPE_KEY')
    await click(browser, `${stripe}${labelled('Secret Manager Sync')}`)
    await (
      await browser.$(`${stripe}//*[@aria-label="Linked to Secret Manager"]`)
    ).waitForExist({ ...STEP, reverse: true })
    await save(browser)

    const { STRIPE_KEY: unlinked } = await storedItems(projectId)
    for (const field of [
      'secretManagerName',
      'secretManagerConfigId',
      'secretManagerVersion',
      'secretManagerLastSyncAt',
    ]) {
      assert.equal(unlinked[field], undefined, field)
    }
    const value = await browser.$(`${stripe}//textarea[not(@readonly)]`)
    assert.equal(await value.getValue(), 'sk_live_second', 'the value stays, editable again')
  })
})
