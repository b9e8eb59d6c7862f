// Takes a fresh install from the sign-in screen to the dashboard: linking code, vault, new identity.
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { launchApp, tempDir } from './app.js'
import { linkingCodeFor } from './service.js'

const SLOW_STEP = { timeout: 60000 }

/**
 * An install whose "system browser" is a no-op handler: the test signs in on the service's form
 * itself, so only the app's request to open the page has to succeed.
 */
export function launchInstall() {
  const dataHome = tempDir('kovra-data-')
  const applications = path.join(dataHome, 'applications')
  mkdirSync(applications, { recursive: true })
  writeFileSync(
    path.join(applications, 'kovra-e2e-browser.desktop'),
    '[Desktop Entry]\nType=Application\nName=e2e browser\nExec=true %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  )
  writeFileSync(
    path.join(applications, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=kovra-e2e-browser.desktop\nx-scheme-handler/https=kovra-e2e-browser.desktop\n',
  )
  return launchApp({ dataHome, env: { XDG_CONFIG_HOME: dataHome } })
}

/** Enters the account's linking code on the sign-in screen, once the app has asked to open the sign-in page. */
export async function enterLinkingCode({ browser }, { name, email }) {
  const codeField = await browser.$('#linking-code')
  await codeField.waitForDisplayed(SLOW_STEP)
  await codeField.setValue(await linkingCodeFor(name, email))
  await (await browser.$('button*=Link Device')).click()
}

/** Sets up this install's vault with `password` on the vault set-up screen. */
export async function createVault({ browser }, password) {
  const passwordField = await browser.$('#vault-setup-password')
  await passwordField.waitForDisplayed(SLOW_STEP)
  await passwordField.setValue(password)
  await (await browser.$('#vault-setup-confirm')).setValue(password)
  await (await browser.$('#vault-setup-submit')).click()
}

/** Unlocks this install's vault on the unlock screen. */
export async function unlockVault({ browser }, password = 'correct horse battery staple') {
  const field = await browser.$('#vault-unlock-password')
  await field.waitForDisplayed(SLOW_STEP)
  await field.setValue(password)
  await (await browser.$('#vault-unlock-submit')).click()
}

/** Signs in with a linking code and sets up this install's vault, up to the identity set-up screen. */
export async function signInWithNewVault(install, { name, email, password = 'correct horse battery staple' }) {
  await (await install.browser.$('button*=Sign in with GitHub')).click()
  await enterLinkingCode(install, { name, email })
  await createVault(install, password)
}

export async function signUpInApp(install, account) {
  const { browser } = install
  await signInWithNewVault(install, account)
  const create = await browser.$('#identity-create')
  await create.waitForClickable(SLOW_STEP)
  await create.click()
  await (await browser.$('#identity-device-name')).setValue('e2e install')
  const confirm = await browser.$('#identity-confirm')
  await confirm.waitForClickable(SLOW_STEP)
  await confirm.click()
  await (await browser.$('h1=Dashboard')).waitForDisplayed(SLOW_STEP)
}
