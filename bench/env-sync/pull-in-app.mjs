// A pull of 1,000 items in the real app, from pressing "Pull (Remote → Local)" on the settings tab to
// "Local file updated from remote.", then in the same page with the app's own modules (file-step.entry.ts):
// the status check of the pulled file against reading and hashing it alone (alternated pairs), and the
// pull's file step with its parts: the file text, its checksum, the atomic write, and the sync point.
// Needs the e2e suite's packages and environment (KOVRA_BIN, KOVRA_SERVICE_BIN, KOVRA_SERVICE_URL) and a
// display (xvfb-run).
// Usage: node bench/env-sync/pull-in-app.mjs [RUNS]
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { launchInstall, signUpInApp } from '../../tests/e2e/support/accounts.js'
import { tempDir } from '../../tests/e2e/support/app.js'
import { answerOpenDialog } from '../../tests/e2e/support/file-dialog.js'
import { createOrganizationWithProject, openProjectFromDashboard } from '../../tests/e2e/support/organizations.js'
import { startService } from '../../tests/e2e/support/service.js'
import { bundleEntry, median } from '../frontend/in-app/page-bundle.mjs'

const runs = Number(process.argv[2] ?? 15)
const ENTRIES = 1000
const STEP = { timeout: 60000 }

const envText = Array.from({ length: ENTRIES }, (_, i) =>
  i % 3 === 0
    ? `SETTING_${i}="value with spaces ${i} # and a mark"`
    : `SETTING_${i}=https://example.com/${i}?token=${'x'.repeat(24)}`,
).join('\n')

// In the page: pastes the text into the empty editor as a user's paste would, through the input event.
function paste(text) {
  const field = document.querySelector('textarea[aria-label="Paste .env content"]')
  field.value = text
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

// In the page: clicks Pull and notes when the success text is in the document.
function timePull(done) {
  const success = () =>
    [...document.querySelectorAll('[data-testid="settings-sync-success"]')].some((p) =>
      p.textContent.includes('Local file updated from remote.'),
    )
  const failure = () => document.querySelector('[data-testid="settings-sync-error"]')?.textContent
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Pull (Remote → Local)'))
  let start
  const observer = new MutationObserver(() => {
    if (failure()) {
      observer.disconnect()
      done({ failed: failure() })
    } else if (start !== undefined && success()) {
      observer.disconnect()
      const shown = performance.now()
      done({ shown: shown - start })
    }
  })
  observer.observe(document.body, { childList: true, subtree: true, characterData: true })
  requestAnimationFrame(() => {
    start = performance.now()
    button.click()
  })
}

// One asynchronous script call runs all rounds; on a loaded machine that is past WebDriver's default 30 s.
const SCRIPT_TIMEOUT_MS = 30 * 60 * 1000
const PER_SAMPLE = 20
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

const service = await startService()
const app = await launchInstall()
try {
  const { browser } = app
  await browser.setTimeout({ script: SCRIPT_TIMEOUT_MS })
  const loadBefore = loadAverage()
  await signUpInApp(app, { name: 'Bench', email: 'bench.sync@example.test' })
  await createOrganizationWithProject(browser, 'Bench Sync', 'pull-bench')
  await openProjectFromDashboard(browser, 'pull-bench')
  await (await browser.$('textarea[aria-label="Paste .env content"]')).waitForDisplayed(STEP)
  await browser.execute(paste, envText)
  await (await browser.$('button*=Import .env')).click()
  const save = await browser.$('button=Save')
  await save.waitForClickable(STEP)
  await save.click()
  await (await browser.$('[data-testid="unsaved-changes"]')).waitForExist({ ...STEP, reverse: true })

  const file = path.join(tempDir('kovra-bench-pull-'), '.env')
  writeFileSync(file, '')
  await (await browser.$('[role="tab"]=Settings')).click()
  await (await browser.$('button=Link .env File')).click()
  answerOpenDialog(file)
  await (await browser.$('p=File linked successfully.')).waitForDisplayed(STEP)

  const pulls = []
  for (let i = 0; i < runs; i++) {
    const pull = await browser.executeAsync(timePull)
    if (pull.failed) throw new Error(`pull ${i + 1}: ${pull.failed}`)
    pulls.push(pull)
    await (await browser.$('button*=Pull (Remote → Local)')).waitForEnabled(STEP)
  }
  await browser.execute(await bundleEntry(new URL('file-step.entry.ts', import.meta.url), 'fileStep'))
  const inPage = (name, ...args) =>
    browser.executeAsync(
      (name, args, done) => window[name](...args).then(done, (error) => done({ failed: String(error) })),
      name,
      args,
    )
  const status = await inPage('timeStatus', runs, PER_SAMPLE)
  if (status.failed) throw new Error(status.failed)
  const items = envText.split('\n').map((line, position) => {
    const at = line.indexOf('=')
    const raw = line.slice(at + 1)
    return { name: line.slice(0, at), value: raw.startsWith('"') ? JSON.parse(raw) : raw, position }
  })
  const steps = await inPage('timeFileStep', items, runs, PER_SAMPLE)
  if (steps.failed) throw new Error(steps.failed)

  const row = (name, values) =>
    console.log(`| ${name} | ${median(values).toFixed(2)} | ${Math.min(...values).toFixed(2)} |`)
  console.log(`load average before: ${loadBefore}; after: ${loadAverage()}`)
  console.log(`| what | median ms | min ms |`)
  console.log('|---|---|---|')
  row(
    `pull, click to "Local file updated from remote." (${runs} pulls)`,
    pulls.map((p) => p.shown),
  )
  row(`status check, checkSyncStatus (${runs} pairs of ${PER_SAMPLE})`, status.status)
  row(`read_text_file_absolute + SHA-256 of its text`, status.readAndHash)
  row(
    'status / read + hash, per pair',
    status.status.map((time, i) => time / status.readAndHash[i]),
  )
  for (const [name, values] of steps) row(`${name} (${runs} rounds of ${PER_SAMPLE})`, values)
} finally {
  await app.close()
  service.stop()
}
