// Sign-in, vault and identity flows against the stand-in service.
//
// The interface's backendUrl is fixed at build time (KOVRA_BACKEND_URL), so this spec starts the stand-in
// service on that port (the port must be free) with a temporary database. KOVRA_SERVICE_BIN names the service
// executable (default build/service/kovra-service); KOVRA_BIN names the app, as for every spec.
import assert from 'node:assert/strict'
import { createPrivateKey, createPublicKey } from 'node:crypto'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { createVault, enterLinkingCode } from '../support/accounts.js'
import { assertAccessible } from '../support/a11y.js'
import { invokeOrFail, launchApp, tempDir } from '../support/app.js'
import { fakeBrowser } from '../support/browser.js'
import { answerDialog } from '../support/dialogs.js'
import { apiAccount, serviceUrl, startService } from '../support/service.js'

const BACKEND = serviceUrl

const ACCOUNT = { name: 'Erin Holm', email: 'erin@example.test' }
const PASSWORD = 'correct horse battery'
const WRONG_PASSWORD = 'not the password'
const UNLOCK_FAILED = 'Unlock failed. Incorrect password or corrupt vault.'

/** The account's published master public key, through a session of the test's own. */
async function publishedMasterPublicKey() {
  const me = await (await apiAccount(ACCOUNT.name, ACCOUNT.email)).get('/me')
  return (await me.json()).publicKey ?? null
}

// The interface's own phrase library, so the typo below passes exactly the check the app makes.
const fromFrontend = createRequire(new URL('../../../frontend/package.json', import.meta.url))
const { validateMnemonic } = await import(fromFrontend.resolve('@scure/bip39'))
const { wordlist } = await import(fromFrontend.resolve('@scure/bip39/wordlists/english.js'))

/** The phrase with one word mistyped as another word of the list, such that the checksum still passes. */
function mistypedButValid(phrase) {
  const words = phrase.split(' ')
  for (const replacement of wordlist) {
    const typed = words.with(4, replacement)
    if (replacement !== words[4] && validateMnemonic(typed.join(' '), wordlist)) return typed.join(' ')
  }
  throw new Error('no checksum-valid typo of the fifth word')
}

const X25519_PKCS8_PREFIX = Buffer.from('302e020100300506032b656e04220420', 'hex')

function x25519PublicKey(privateKeyText) {
  const key = createPrivateKey({
    key: Buffer.concat([X25519_PKCS8_PREFIX, Buffer.from(privateKeyText, 'base64')]),
    format: 'der',
    type: 'pkcs8',
  })
  return Buffer.from(createPublicKey(key).export({ format: 'jwk' }).x, 'base64url').toString('base64')
}

function vaultFiles(appDataDir) {
  return readdirSync(appDataDir).filter((name) => /^vault_.+\.hold$/.test(name))
}

/** Reads a record of the open install's vault through the vault facility, as the interface does. */
async function vaultRecord(app, password, key) {
  const [file] = vaultFiles(app.appDataDir)
  const snapshotPath = path.join(app.appDataDir, file)
  const steps = [
    ['plugin:vault|initialize', { snapshotPath, password }],
    ['plugin:vault|load_client', { snapshotPath, client: 'primary' }],
    ['plugin:vault|get_store_record', { snapshotPath, client: 'primary', key }],
  ]
  let value
  for (const [command, args] of steps) value = await invokeOrFail(app.browser, command, args)
  return Buffer.from(value ?? []).toString('utf8')
}

async function screenOf(browser) {
  return browser.execute(() => document.querySelector('[data-testid="app-root"]')?.getAttribute('data-screen'))
}

async function waitForScreen(browser, screen, timeout = 30000) {
  try {
    await browser.waitUntil(async () => (await screenOf(browser)) === screen, { timeout, interval: 100 })
  } catch {
    const shown = await screenOf(browser)
    const text = await browser.execute(() => document.body.innerText.slice(0, 300))
    throw new Error(`expected the screen "${screen}", shown "${shown}": ${text}\n${await pageConsole(browser)}`)
  }
}

async function waitForIdentityStep(browser, step) {
  await browser.waitUntil(
    () =>
      browser.execute(
        (wanted) => document.querySelector('[data-testid="identity-step"]')?.getAttribute('data-step') === wanted,
        step,
      ),
    { timeout: 20000, interval: 100, timeoutMsg: `expected the identity step "${step}"` },
  )
}

/** Keeps what the page writes to its console, for the secrets check. */
async function recordConsole(browser) {
  await browser.execute(() => {
    window.__consoleRecord = []
    for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
      const original = console[level].bind(console)
      console[level] = (...args) => {
        window.__consoleRecord.push(
          args
            .map((arg) =>
              arg instanceof Error
                ? `${arg.name}: ${arg.message}`
                : typeof arg === 'string'
                  ? arg
                  : JSON.stringify(arg),
            )
            .join(' '),
        )
        original(...args)
      }
    }
  })
}

async function pageConsole(browser) {
  return (await browser.execute(() => (window.__consoleRecord ?? []).join('\n'))) ?? ''
}

function assertHoldsNone(text, secrets, where) {
  for (const [name, value] of Object.entries(secrets)) {
    if (value) assert.ok(!text.includes(value), `${where} holds the ${name}`)
  }
}

/** Signs in through the opened sign-in page and sets up a new vault, up to the identity set-up's choices. */
async function signInToIdentitySetup(app, browser) {
  await waitForScreen(app.browser, 'login')
  await (await app.browser.$('button*=Sign in with GitHub')).click()
  const opened = await browser.openedUrl()
  assert.equal(opened, `${BACKEND}/auth/login?app=kovra`)
  await enterLinkingCode(app, ACCOUNT)

  await waitForScreen(app.browser, 'vault-setup')
  await assertAccessible(app.browser, 'the vault set-up')
  await createVault(app, PASSWORD)
  await waitForScreen(app.browser, 'identity-setup')
  await waitForIdentityStep(app.browser, 'options')
}

/** What the focused element is, and which alert its description points to: a failure must be both read and fixable. */
async function focusAndAlert(browser) {
  return browser.execute(() => {
    const focused = document.activeElement
    const described = document.getElementById(focused?.getAttribute('aria-describedby') ?? '')
    return {
      focused: focused?.id ?? null,
      describedBy: described?.getAttribute('role') === 'alert' ? described.textContent.trim() : null,
    }
  })
}

/** The sign-in screen's entrance, replayed from its start: its animation, how long it runs, its opacity at 0 ms. */
async function loginEntrance(browser) {
  return browser.execute(() => {
    const screen = document.querySelector('[data-testid="login"]')
    const style = getComputedStyle(screen)
    const { animationName, animationDuration } = style
    screen.style.animation = 'none'
    void screen.offsetWidth
    screen.style.animation = ''
    const [animation] = screen.getAnimations()
    if (!animation) return { animationName, animationDuration, opacityAtStart: null }
    animation.pause()
    animation.currentTime = 0
    const opacityAtStart = getComputedStyle(screen).opacity
    animation.finish()
    return { animationName, animationDuration, opacityAtStart }
  })
}

async function unlockWith(app, password) {
  const field = await app.browser.$('#vault-unlock-password')
  await field.waitForDisplayed({ timeout: 10000 })
  await field.setValue(password)
  await (await app.browser.$('#vault-unlock-submit')).click()
}

/** From the unlock screen to the main layout with the right password. */
async function unlockToLayout(app) {
  await waitForScreen(app.browser, 'vault-unlock')
  await unlockWith(app, PASSWORD)
  await waitForScreen(app.browser, 'layout')
}

describe('session flows', () => {
  let service
  let firstInstall
  let phrase
  let firstPublicKey
  const secrets = { password: PASSWORD }
  const launched = []

  const launch = async ({ browserless = false, env = {}, ...options } = {}) => {
    const browser = fakeBrowser()
    const app = await launchApp({ ...options, env: { ...(browserless ? {} : browser.env), ...env } })
    // A restart closes the install itself; the final clean-up must not close it a second time.
    const close = app.close
    let closed
    app.close = () => (closed ??= close())
    launched.push(app)
    await recordConsole(app.browser)
    return { app, browser }
  }

  before(async () => {
    service = await startService()
  })

  after(async () => {
    for (const app of launched) {
      assertHoldsNone(app.output(), secrets, "the app's output")
      await app.close()
    }
    service?.stop()
  })

  it('first run: sign in, create the vault and a new identity, land in the main layout', async () => {
    const { app, browser } = await launch()
    firstInstall = app
    await waitForScreen(app.browser, 'login')
    assert.deepEqual(await loginEntrance(app.browser), {
      animationName: 'enter',
      animationDuration: '0.5s',
      opacityAtStart: '0',
    })
    await assertAccessible(app.browser, 'the sign-in screen')
    await signInToIdentitySetup(app, browser)
    await assertAccessible(app.browser, "the identity set-up's choices")
    await (await app.browser.$('#identity-create')).click()
    await waitForIdentityStep(app.browser, 'generate')
    await assertAccessible(app.browser, 'the new recovery phrase')
    phrase = (
      await app.browser.execute(() =>
        [...document.querySelectorAll('[data-testid="phrase-word"]')].map((word) => word.textContent.trim()),
      )
    ).join(' ')
    assert.equal(phrase.split(' ').length, 12)
    secrets.phrase = phrase
    await (await app.browser.$('#identity-confirm')).click()

    await waitForScreen(app.browser, 'layout')
    const [file] = vaultFiles(app.appDataDir)
    assert.ok(file, 'a vault file exists')
    assert.equal(readFileSync(path.join(app.appDataDir, file)).subarray(0, 5).toString('latin1'), 'PARTI')

    await app.browser.waitUntil(async () => (firstPublicKey = await publishedMasterPublicKey()) !== null, {
      timeout: 10000,
      timeoutMsg: 'the master public key was published',
    })
    assertHoldsNone(await pageConsole(app.browser), secrets, 'the page console')
  })

  it('restart: a wrong password is refused, the right one restores the session without a sign-in', async () => {
    assert.ok(firstInstall, 'the first run passed')
    const { dataHome } = firstInstall
    await firstInstall.close()
    const { app } = await launch({ dataHome })
    firstInstall = app

    await waitForScreen(app.browser, 'vault-unlock')
    assert.equal(await (await app.browser.$('#vault-unlock-title')).getText(), `Welcome back, ${ACCOUNT.name}`)
    await assertAccessible(app.browser, 'the unlock screen')

    // Pressed from the keyboard, as a screen reader's user does: the failure is announced, focus is back in the field.
    const field = await app.browser.$('#vault-unlock-password')
    await field.setValue(WRONG_PASSWORD)
    await app.browser.keys('Enter')
    await waitForScreen(app.browser, 'vault-unlock')
    const error = await app.browser.$('[data-testid="vault-store-error"]')
    await error.waitForDisplayed({ timeout: 30000 })
    assert.equal(await error.getText(), UNLOCK_FAILED)
    assert.equal(await error.getAttribute('role'), 'alert')
    assert.deepEqual(await focusAndAlert(app.browser), { focused: 'vault-unlock-password', describedBy: UNLOCK_FAILED })
    await assertAccessible(app.browser, 'the refused unlock')

    await unlockWith(app, PASSWORD)
    await waitForScreen(app.browser, 'layout')

    const masterKey = await vaultRecord(app, PASSWORD, 'master_key')
    const devicePair = JSON.parse(await vaultRecord(app, PASSWORD, 'keypair'))
    Object.assign(secrets, { masterKey, devicePrivateKey: devicePair.privateKey })
    assert.equal(x25519PublicKey(masterKey), firstPublicKey)
    assertHoldsNone(await pageConsole(app.browser), secrets, 'the page console')
  })

  it('a reload and a quit right after the dashboard keep the session the restore renewed', async () => {
    assert.ok(firstInstall, 'the first run passed')
    // Each unlock renews the refresh token, and the vault file takes it after the dashboard is shown.
    await firstInstall.browser.refresh()
    await unlockToLayout(firstInstall)

    const { dataHome } = firstInstall
    await firstInstall.quit()
    await firstInstall.close()
    const { app } = await launch({ dataHome })
    firstInstall = app
    await unlockToLayout(app)
  })

  it('an app killed outright as soon as the dashboard shows keeps its session, three times in a row', async () => {
    assert.ok(firstInstall, 'the first run passed')
    const { dataHome } = firstInstall
    await firstInstall.close()
    for (let round = 1; round <= 3; round += 1) {
      const { app } = await launch({ dataHome })
      firstInstall = app
      await unlockToLayout(app)
      process.kill(app.appPid(), 'SIGKILL')
      await app.close()
    }
    const { app } = await launch({ dataHome })
    firstInstall = app
    await unlockToLayout(app)
  })

  it('a second install recovers the identity with the phrase', async () => {
    assert.ok(phrase, 'the first run passed')
    const { app, browser } = await launch()
    await signInToIdentitySetup(app, browser)
    await (await app.browser.$('#identity-recover')).click()
    await waitForIdentityStep(app.browser, 'recover')
    await assertAccessible(app.browser, 'the phrase recovery')

    // A typo that the checksum cannot catch is refused, and neither this install nor the account changes.
    await (await app.browser.$('#identity-phrase-input')).setValue(mistypedButValid(phrase))
    await (await app.browser.$('#identity-verify')).click()
    const refusal = await app.browser.$('[data-testid="identity-error"]')
    await refusal.waitForDisplayed({ timeout: 20000 })
    assert.equal(await refusal.getText(), 'This recovery phrase does not belong to this account.')
    await waitForIdentityStep(app.browser, 'recover')
    assert.equal(await publishedMasterPublicKey(), firstPublicKey)
    const devices = await (await apiAccount(ACCOUNT.name, ACCOUNT.email)).get('/devices')
    assert.equal((await devices.json()).length, 1, 'only the first install is registered')
    assert.equal(await vaultRecord(app, PASSWORD, 'master_key'), '')

    await (await app.browser.$('#identity-phrase-input')).setValue(phrase)
    await (await app.browser.$('#identity-verify')).click()
    await waitForScreen(app.browser, 'layout')

    const masterKey = await vaultRecord(app, PASSWORD, 'master_key')
    assert.equal(x25519PublicKey(masterKey), firstPublicKey)
    assert.equal(await publishedMasterPublicKey(), firstPublicKey)
    assertHoldsNone(await pageConsole(app.browser), secrets, 'the page console')
  })

  it('reset vault deletes the vault file and keeps the salt file', async () => {
    assert.ok(firstInstall, 'the first run passed')
    const { dataHome, appDataDir } = firstInstall
    await firstInstall.close()
    const { app } = await launch({ dataHome })

    await waitForScreen(app.browser, 'vault-unlock')
    assert.equal(vaultFiles(appDataDir).length, 1)
    // Nothing is lost on "no".
    await (await app.browser.$('#vault-unlock-reset')).click()
    await answerDialog('Reset Vault', 'no')
    await new Promise((resolve) => setTimeout(resolve, 500))
    assert.equal(vaultFiles(appDataDir).length, 1)

    await (await app.browser.$('#vault-unlock-reset')).click()
    await answerDialog('Reset Vault', 'yes')

    // The page reloads; the saved user is still known, so sign-in follows.
    await app.browser.waitUntil(() => vaultFiles(appDataDir).length === 0, { timeout: 10000 })
    assert.ok(existsSync(path.join(appDataDir, 'salt.txt')), 'salt.txt stays')
    await waitForScreen(app.browser, 'login')
  })

  it('without a browser to open, sign-in gives the address to copy and still takes the linking code', async () => {
    // No handler for web addresses in the install's own configuration, and this machine has no browser.
    const { app } = await launch({ browserless: true, env: { XDG_CONFIG_HOME: tempDir('kovra-no-browser-') } })
    await waitForScreen(app.browser, 'login')
    await (await app.browser.$('button*=Sign in with GitHub')).click()
    const error = await app.browser.$('p*=Failed to open login page:')
    await error.waitForDisplayed({ timeout: 10000 })
    assert.equal(await error.getAttribute('role'), 'alert')
    assert.equal(await app.browser.execute(() => document.activeElement?.id), 'linking-code')
    await assertAccessible(app.browser, 'the sign-in without a browser')
    assert.equal(
      await (await app.browser.$('[data-testid="sign-in-address"]')).getText(),
      `${BACKEND}/auth/login?app=kovra`,
    )
    const copy = await app.browser.$('button[aria-label="Copy sign-in address"]')
    await copy.click()
    await copy.$('.text-green-500').waitForExist({ timeout: 5000, timeoutMsg: 'the address was not copied' })

    await enterLinkingCode(app, ACCOUNT)
    await waitForScreen(app.browser, 'vault-setup')
  })
})
