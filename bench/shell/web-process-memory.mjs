// The web process's memory with a 1,000-item project open in the editor, against the bench's blank window
// showing the same screen as a plain page. Run like an e2e test file (see bench/README.md).
// Set-up: one install signs up, saves a project of 1,000 items and opens it; from that open editor it writes
// the blank window's page: the app's styles inline, the screen's markup as the app drew it (the 1,000 list
// entries, of them the rows the app made), and the 1,000 names and values as data in one inline script.
// Each round then starts one side afresh and reads its WebKitWebProcess once the screen is shown and has
// stood SETTLE_MS: the app unlocks, opens the project from the dashboard and waits until the list is complete;
// the blank window loads the page. The sides alternate round by round, after one unmeasured start each.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { launchInstall, signUpInApp, unlockVault } from '../../tests/e2e/support/accounts.js'
import { freePort, launchApp, tempDir, waitForPort } from '../../tests/e2e/support/app.js'
import { endAtExit } from '../../tests/e2e/support/leftovers.js'
import { createOrganizationWithProject, openProjectFromDashboard } from '../../tests/e2e/support/organizations.js'
import { save } from '../../tests/e2e/support/project.js'
import { startService } from '../../tests/e2e/support/service.js'
import { click, waitForText } from '../../tests/e2e/support/ui.js'

const COUNT = 1000
const ROUNDS = Number(process.env.ROUNDS ?? 5)
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 5000)
const blankWindow =
  process.env.KOVRA_BLANK_WINDOW ??
  path.join(path.dirname(process.env.KOVRA_BIN), 'bench/shell/kovra_bench_blank_window')
const line = (i) => `NAME_${i}=postgres://user:secret-${i}@db:5432/app`

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number),
    )
  } catch {
    return []
  }
}

/** The one WebKitWebProcess among the descendants of `pid`. */
function webProcessUnder(pid) {
  const found = []
  const visit = (parent) => {
    for (const child of childrenOf(parent)) {
      try {
        if (readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0')[0].endsWith('/WebKitWebProcess'))
          found.push(child)
      } catch {
        // gone meanwhile
      }
      visit(child)
    }
  }
  visit(pid)
  if (found.length !== 1) throw new Error(`expected one web process under ${pid}, found ${found.length}`)
  return found[0]
}

/** The process's totals (kB) and its resident memory by kind of mapping (kB of RSS, and of PSS). */
function memoryOf(pid) {
  const totals = {}
  for (const [, key, kb] of readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').matchAll(/^(\w+):\s+(\d+) kB/gm))
    totals[key] = Number(kb)
  const kinds = {}
  let kind
  for (const row of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const mapping = row.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/)
    if (mapping) {
      const name = mapping[1]
      kind =
        name === '' ? '[anonymous]' : name.startsWith('/') ? path.basename(name).replace(/\.so[.\d]*$/, '.so') : name
      kinds[kind] ??= { rss: 0, pss: 0 }
    } else if (row.startsWith('Rss:')) kinds[kind].rss += Number(row.split(/\s+/)[1])
    else if (row.startsWith('Pss:')) kinds[kind].pss += Number(row.split(/\s+/)[1])
  }
  return { totals, kinds }
}

/**
 * Starts the blank window on `page` under its own WebKitWebDriver, spoken to over plain HTTP (the driver's
 * client library is the e2e suite's); resolves once the page has loaded.
 */
async function launchBlankWindow(page, dataHome) {
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: dataHome },
    stdio: 'ignore',
  })
  const cancelEndAtExit = endAtExit(() => driver.kill('SIGKILL'))
  await waitForPort(port, driver)
  const call = async (method, route, body) => {
    const answer = await fetch(`http://127.0.0.1:${port}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body && JSON.stringify(body),
    })
    const { value } = await answer.json()
    if (!answer.ok) throw new Error(`${method} ${route}: ${value?.message}`)
    return value
  }
  const capabilities = {
    browserName: 'blank-window',
    'webkitgtk:browserOptions': { binary: path.resolve(blankWindow), args: ['--automation', '--page', page] },
  }
  const { sessionId } = await call('POST', '/session', { capabilities: { alwaysMatch: capabilities } })
  const loaded = 'return document.readyState === "complete" && window.items?.length > 0'
  const deadline = Date.now() + 20000
  while (!(await call('POST', `/session/${sessionId}/execute/sync`, { script: loaded, args: [] }))) {
    if (Date.now() > deadline) throw new Error('the blank window never loaded its page')
    await sleep(100)
  }
  return {
    webProcess: () => webProcessUnder(driver.pid),
    async close() {
      await call('DELETE', `/session/${sessionId}`).catch(() => {})
      driver.kill('SIGTERM')
      cancelEndAtExit()
    },
  }
}

// The list is complete when all entries are in and none in the scroll area's view still waits for its row.
const listComplete = (count) => {
  const entries = [...document.querySelectorAll('[data-testid="project-config"] [data-sortable-key]')]
  const view = document.querySelector('main').getBoundingClientRect()
  const inView = (box) => box.bottom > view.top && box.top < view.bottom
  return (
    entries.length === count &&
    document.querySelector('[data-testid="config-item-row"]') !== null &&
    !entries.some((entry) => entry.childElementCount === 0 && inView(entry.getBoundingClientRect()))
  )
}

/** The blank window's page: the open editor's styles and markup, and the items' names and values as data. */
async function writeBarePage(browser, file) {
  const { styles, markup, rootClass, rows } = await browser.execute(() => ({
    styles: [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join('\n')),
    markup: document.getElementById('app').innerHTML,
    rootClass: document.documentElement.className,
    rows: document.querySelectorAll('[data-testid="config-item-row"]').length,
  }))
  const items = Array.from({ length: COUNT }, (_, i) => {
    const [name, value] = line(i).split(/=(.*)/)
    return { name, value }
  })
  writeFileSync(
    file,
    `<!doctype html><html lang="en" class="${rootClass}"><head><meta charset="UTF-8"><title>kovra</title>` +
      `<style>${styles.join('\n')}</style></head><body><div id="app">${markup}</div>` +
      `<script>window.items = ${JSON.stringify(items)}</script></body></html>`,
  )
  return rows
}

async function appRound(dataHome) {
  const install = await launchApp({ dataHome, env: { XDG_CONFIG_HOME: dataHome } })
  try {
    await unlockVault(install)
    await (await install.browser.$('h1=Dashboard')).waitForDisplayed({ timeout: 60000 })
    await openProjectFromDashboard(install.browser, 'memory')
    await install.browser.waitUntil(() => install.browser.execute(listComplete, COUNT), { timeout: 60000 })
    await sleep(SETTLE_MS)
    return memoryOf(webProcessUnder(install.appPid()))
  } finally {
    await install.close()
  }
}

async function bareRound(page, dataHome) {
  const window = await launchBlankWindow(page, dataHome)
  try {
    await sleep(SETTLE_MS)
    return memoryOf(window.webProcess())
  } finally {
    await window.close()
  }
}

const MiB = (kb) => (kb / 1024).toFixed(1)

function report(label, samples) {
  const keys = ['Rss', 'Pss', 'Pss_Anon', 'Pss_File', 'Anonymous']
  console.log(label)
  for (const key of keys) {
    const values = samples.map((sample) => sample.totals[key])
    console.log(`  ${key.padEnd(9)} median ${MiB(median(values))} MiB (${values.map(MiB).join(', ')})`)
  }
}

/** The kinds of mapping whose resident size differs most between the sides' median rounds. */
function compareKinds(app, bare) {
  const middle = (samples) => [...samples].sort((a, b) => a.totals.Rss - b.totals.Rss)[Math.floor(samples.length / 2)]
  const [a, b] = [middle(app).kinds, middle(bare).kinds]
  const rows = [...new Set([...Object.keys(a), ...Object.keys(b)])].map((kind) => ({
    kind,
    app: a[kind] ?? { rss: 0, pss: 0 },
    bare: b[kind] ?? { rss: 0, pss: 0 },
  }))
  rows.sort((x, y) => Math.abs(y.app.rss - y.bare.rss) - Math.abs(x.app.rss - x.bare.rss))
  console.log('largest differences, RSS (PSS) in MiB, app against bare, median rounds:')
  for (const { kind, app: p, bare: q } of rows.slice(0, 12))
    console.log(`  ${kind.padEnd(40)} ${MiB(p.rss)} (${MiB(p.pss)}) against ${MiB(q.rss)} (${MiB(q.pss)})`)
}

const service = await startService()
const install = await launchInstall()
const page = path.join(tempDir('kovra-bench-memory-'), 'editor.html')
let rows
try {
  await signUpInApp(install, { name: 'Bench', email: 'bench.memory@example.test' })
  await createOrganizationWithProject(install.browser, 'Bench', 'memory')
  await openProjectFromDashboard(install.browser, 'memory')
  // Typing 1,000 lines through WebDriver takes minutes; the field gets them at once, as a paste does.
  await install.browser.execute(
    (text) => {
      const area = document.querySelector('[data-testid="config-empty"] textarea')
      area.value = text
      area.dispatchEvent(new Event('input'))
    },
    Array.from({ length: COUNT }, (_, i) => line(i)).join('\n'),
  )
  await click(install.browser, 'button*=Import .env')
  await save(install.browser)
  await waitForText(install.browser, '[data-testid="config-count"]', `(${COUNT})`)
  await openProjectFromDashboard(install.browser, 'memory')
  await install.browser.waitUntil(() => install.browser.execute(listComplete, COUNT), { timeout: 60000 })
  rows = await writeBarePage(install.browser, page)
} finally {
  await install.close()
}

try {
  const bareHome = tempDir('kovra-bench-blank-')
  console.log(`load average at start: ${loadAverage()}; ${COUNT} entries, ${rows} rows made`)
  await appRound(install.dataHome)
  await bareRound(page, bareHome)
  const samples = { app: [], bare: [] }
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? ['app', 'bare'] : ['bare', 'app']
    for (const side of order)
      samples[side].push(await (side === 'app' ? appRound(install.dataHome) : bareRound(page, bareHome)))
  }
  console.log(`load average at end: ${loadAverage()}`)
  report('app, the project open in the editor:', samples.app)
  report('blank window, the same screen as a plain page:', samples.bare)
  for (const key of ['Rss', 'Pss', 'Pss_Anon'])
    console.log(
      `${key} ratio of medians ${(median(samples.app.map((s) => s.totals[key])) / median(samples.bare.map((s) => s.totals[key]))).toFixed(2)}x`,
    )
  compareKinds(samples.app, samples.bare)
} finally {
  service.stop()
}
