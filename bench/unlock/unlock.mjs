// Unlock in the real app, from pressing "Unlock" to the dashboard shown, broken down by what the
// screen shows meanwhile. Needs the e2e suite's packages and environment (KOVRA_BIN, KOVRA_SERVICE_BIN,
// KOVRA_SERVICE_URL) and a display (xvfb-run). Usage: node bench/unlock/unlock.mjs [RUNS]
import { spawnSync } from 'node:child_process'
import { mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { launchInstall, signUpInApp } from '../../tests/e2e/support/accounts.js'
import { startService } from '../../tests/e2e/support/service.js'

const runs = Number(process.argv[2] ?? 10)
const PASSWORD = 'correct horse battery staple'

// In the page: the moments when the spinner's step text, the session text and the dashboard heading
// first appear and go, relative to the click.
function watchUnlock(password, done) {
  const marks = {}
  const seen = (text) => document.body.innerText.includes(text)
  const observer = new MutationObserver(() => {
    const now = performance.now()
    for (const text of ['Unlocking vault...', 'Restoring session...']) {
      if (marks[text] === undefined && seen(text)) marks[text] = now
      if (marks[text] !== undefined && marks[`${text} gone`] === undefined && !seen(text)) marks[`${text} gone`] = now
    }
    const heading = [...document.querySelectorAll('h1')].some((h) => h.textContent.trim() === 'Dashboard')
    if (heading) {
      observer.disconnect()
      // The heading is in the document; the next frame shows it.
      requestAnimationFrame(() => {
        marks.dashboard = performance.now()
        const start = marks.click
        const clickedAt = Date.now() - (performance.now() - start)
        done({ clickedAt, ...Object.fromEntries(Object.entries(marks).map(([k, v]) => [k, v - start])) })
      })
    }
  })
  const field = document.querySelector('input[type="password"]')
  if (!field) return done({ failed: document.querySelector('[data-screen]')?.dataset.screen ?? 'no app root' })
  field.value = password
  field.dispatchEvent(new Event('input', { bubbles: true }))
  observer.observe(document.body, { childList: true, subtree: true, characterData: true })
  requestAnimationFrame(() => {
    marks.click = performance.now()
    ;[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock').click()
  })
}

// The vault file takes the renewed refresh token before the dashboard is shown; its time is reported beside the
// steps, and the next run waits for it.
function vaultFileWritten(appDataDir, after, timeoutMs = 20000) {
  const file = path.join(
    appDataDir,
    readdirSync(appDataDir).find((name) => /^vault_.+\.hold$/.test(name)),
  )
  const deadline = Date.now() + timeoutMs
  return new Promise((resolve, reject) => {
    const poll = () => {
      const written = statSync(file).mtimeMs
      if (written > after) return resolve(written)
      if (Date.now() > deadline) return reject(new Error('the vault file was not written after the unlock'))
      setTimeout(poll, 10)
    }
    poll()
  })
}

// The floor, alternated with the unlocks so that both see the same machine load: what an unlock must do
// by the vault library alone (bench/vault's tool): Argon2id, the open of a work factor 19 vault file and
// the save that keeps the renewed session.
const tool = path.resolve(process.env.KOVRA_VAULT_BENCH_TOOL ?? 'bench/vault/kovra_vault_bench_tool')
const scratch = mkdtempSync(path.join(os.tmpdir(), 'kovra-unlock-bench-'))
const KEY = 'kovra-bench-snapshot-key-0123456'
const SALT = 'kovra-bench-salt-0123456789abcde'
function runTool(...args) {
  const ran = spawnSync(tool, args, { stdio: ['ignore', 'ignore', 'inherit'] })
  if (ran.status !== 0) throw new Error(`${tool} ${args[0]} failed`)
}
writeFileSync(path.join(scratch, 'plain'), Buffer.alloc(4096, 7))
runTool('save', '19', KEY, path.join(scratch, 'v19.hold'), path.join(scratch, 'plain'))
function deriveOpenAndSave() {
  const start = performance.now()
  runTool('derive', 'password', SALT)
  runTool('open', KEY, path.join(scratch, 'v19.hold'))
  runTool('save', '19', KEY, path.join(scratch, 'v19.saved'), path.join(scratch, 'plain'))
  return performance.now() - start
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const service = await startService()
const app = await launchInstall()
try {
  await signUpInApp(app, { name: 'Bench', email: 'bench@example.test', password: PASSWORD })
  const results = []
  for (let i = 0; i < runs; i++) {
    await app.browser.refresh()
    await (await app.browser.$('button=Unlock')).waitForDisplayed({ timeout: 20000 })
    await (await app.browser.$('input[type="password"]')).waitForDisplayed({ timeout: 20000 })
    const result = await app.browser.executeAsync(watchUnlock, PASSWORD)
    if (result.failed) throw new Error(`run ${i + 1}: no password field on the "${result.failed}" screen`)
    result['vault file written'] = (await vaultFileWritten(app.appDataDir, result.clickedAt)) - result.clickedAt
    result['derive + open + save alone'] = deriveOpenAndSave()
    results.push(result)
  }
  const columns = [
    'Unlocking vault...',
    'Unlocking vault... gone',
    'Restoring session...',
    'Restoring session... gone',
    'dashboard',
    'vault file written',
    'derive + open + save alone',
  ]
  console.log(`| run | ${columns.join(' | ')} |`)
  console.log(`|---|${columns.map(() => '---').join('|')}|`)
  results.forEach((r, i) => console.log(`| ${i + 1} | ${columns.map((c) => (r[c] ?? NaN).toFixed(0)).join(' | ')} |`))
  console.log(`| median | ${columns.map((c) => median(results.map((r) => r[c] ?? NaN)).toFixed(0)).join(' | ')} |`)
  const ratio = median(results.map((r) => r.dashboard)) / median(results.map((r) => r['derive + open + save alone']))
  console.log(`dashboard / derive + open + save alone, ratio of medians: ${ratio.toFixed(2)}`)
} finally {
  await app.close()
  service.stop()
  rmSync(scratch, { recursive: true, force: true })
}
