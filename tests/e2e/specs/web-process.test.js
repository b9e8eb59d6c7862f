// The window's web process ends (here: killed by its process id): the shell loads the interface again.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { after, before, describe, it } from 'node:test'
import { remote } from 'webdriverio'

import { childrenOf, freePort, retryRacedLookups, waitForPort } from '../support/app.js'

import { launchInstall, signUpInApp, unlockVault } from '../support/accounts.js'
import { endAtExit } from '../support/leftovers.js'
import { createOrganization } from '../support/organizations.js'
import { startService } from '../support/service.js'
import { click, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Kept Labs'
const SLOW = { timeout: 60000 }

/** The web processes that the app `pid` started. */
function webProcessesOf(pid) {
  return childrenOf(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('WebKitWebProcess')
    } catch {
      return false
    }
  })
}

/**
 * A second driver on the running app: the driver's session ends with the web process it drove, but the app's
 * inspector server (whose address the first driver gave it) still takes a new one.
 */
async function attachTo(pid) {
  const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
  const target = environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1]
  assert.ok(target, 'the app was started with an inspector server')
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${target}`], { stdio: 'ignore' })
  endAtExit(() => driver.kill())
  await waitForPort(port, driver)
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    logLevel: 'error',
    capabilities: { browserName: 'kovra', 'wdio:enforceWebDriverClassic': true },
  })
  retryRacedLookups(browser)
  return { driver, browser }
}

async function waitForLog(install, pattern) {
  const until = Date.now() + 20000
  while (!pattern.test(install.output()) && Date.now() < until) await new Promise((done) => setTimeout(done, 100))
  assert.match(install.output(), pattern)
}

describe('the web process ending', () => {
  let service
  let install
  let attached

  before(async () => {
    service = await startService()
    install = await launchInstall()
    await signUpInApp(install, { name: 'Ida', email: 'ida.webprocess@example.test' })
    await createOrganization(install.browser, ORGANIZATION, SLOW)
  })

  after(async () => {
    await attached?.browser.deleteSession().catch(() => {})
    attached?.driver.kill()
    await install?.close()
    service?.stop()
  })

  it('reloads the interface, which asks to unlock again and still holds what was saved', async () => {
    assert.ok(readdirSync(install.appDataDir).some((name) => name.startsWith('vault_')))
    const [webProcess] = webProcessesOf(install.appPid())
    assert.ok(webProcess, 'the app runs a web process')
    process.kill(webProcess, 'SIGKILL')

    await waitForLog(install, /web process ended because it crashed; loading the interface again/)

    attached = await attachTo(install.appPid())
    const { browser } = attached
    await unlockVault({ browser })
    await click(browser, '[data-testid="nav-organizations"]', SLOW)
    await waitForText(browser, '[data-testid="organization-card"]', ORGANIZATION, SLOW)
  })
})
