// The editor in the real web view, with the stand-in service; run like an e2e spec (see bench/README.md).
// The list is in when all 1,000 entries are in the document and at least one is a made row (entries far
// from the view wait empty); it is complete when no empty entry lies in the scroll area's view. Every step
// is timed in the page to the frame after the one in which its end state holds, and each is paired with its
// anchor in the same page, the pair's order turning each round:
// 1. Render: the empty editor's "Import .env" of 1,000 lines, from the click; with the script part (until
//    the list is in) and the forced style and layout of that state. Anchor: the same list built bare, by
//    plain DOM calls: 1,000 entries in a list of the editor's classes, as many of them filled with a copy of
//    the structure of the app's own row (taken from the page) as the app made, in the empty view's place
//    (hidden meanwhile), so that as many rows lie in the view and are painted as in the app.
// 2. Open: the saved 1,000 items, from the click on the project's row on the dashboard until the list is
//    complete. Anchor: the requests the app made for that open (recorded in the page), sent again bare in
//    the page, each once the answers it waited for in the app are in, and each answer parsed as JSON.
// 3. Save: all 1,000 items changed by an import, from the click on Save (once the import dialog's exit
//    animation is over) until the list is saved and read again. Anchor: one key import and the 1,000 values
//    encrypted to base64, then that save's own requests sent again bare in the page (a PUT of the same size,
//    changing the same 1,000 rows, then the reads), as in 2, and the frame after one that repaints the view.
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { launchInstall, signUpInApp } from '../../tests/e2e/support/accounts.js'
import { tempDir } from '../../tests/e2e/support/app.js'
import { startService } from '../../tests/e2e/support/service.js'
import { choose, click, type, waitForText } from '../../tests/e2e/support/ui.js'

const COUNT = 1000
const PAIRS = Number(process.env.PAIRS ?? 11)
// One round is one asynchronous script; on a loaded machine that can outlast WebDriver's default of 30 s.
const SCRIPT_TIMEOUT_MS = 5 * 60 * 1000

/** Puts the list checks, the request recorder and the bare builders into the page. */
async function installPage(browser) {
  await browser.execute(() => {
    const entrySelector = '[data-testid="project-config"] [data-sortable-key]'
    const entries = () => document.querySelectorAll(entrySelector).length
    const listIn = (count) => entries() === count && document.querySelector('[data-testid="config-item-row"]') !== null
    const inView = (element) => {
      const view = document.querySelector('main').getBoundingClientRect()
      const box = element.getBoundingClientRect()
      return box.bottom > view.top && box.top < view.bottom
    }
    const complete = (count) => listIn(count) && ![...document.querySelectorAll(`${entrySelector}:empty`)].some(inView)
    const madeRows = () => document.querySelectorAll('[data-testid="config-item-row"]').length
    // Resolves with the time of the frame after the one in which `ready` first holds.
    const frameAfter = (ready) =>
      new Promise((resolve) => {
        const check = () =>
          ready() ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(check)
        requestAnimationFrame(check)
      })

    // Every request the app sends, with when it went out and when its answer came.
    const recorded = []
    const appFetch = window.fetch
    window.fetch = (url, init = {}) => {
      const request = {
        url: String(url),
        method: init.method ?? 'GET',
        headers: [...new Headers(init.headers)],
        body: init.body,
      }
      request.start = performance.now()
      recorded.push(request)
      return appFetch(url, init).then((answer) => {
        request.end = performance.now()
        return answer
      })
    }
    const since = (mark) => recorded.slice(mark)
    // Sends the requests again as the app sent them: each once the answers that came before it went out are in.
    const replay = (requests) => {
      const sent = []
      requests.forEach((request) => {
        const before = sent.filter((_, i) => requests[i].end <= request.start)
        sent.push(
          Promise.all(before).then(async () => {
            const { url, method, headers, body } = request
            const answer = await appFetch(url, { method, headers, body })
            if (!answer.ok) throw new Error(`${method} ${url}: ${answer.status}`)
            return answer.status === 204 ? null : answer.json()
          }),
        )
      })
      return Promise.all(sent)
    }

    // The shape of a made row, with the item's name and value as holes, to build bare copies of it.
    const NAME = '\u0000name'
    const VALUE = '\u0000value'
    const shapeOf = (node, name, value) => {
      const hole = (text) => text.replaceAll(name, NAME).replaceAll(value, VALUE)
      if (node.nodeType === Node.TEXT_NODE) return hole(node.data)
      return {
        tag: node.tagName.toLowerCase(),
        attributes: [...node.attributes].map(({ name: key, value: text }) => [key, hole(text)]),
        children: [...node.childNodes]
          .filter((child) => child.nodeType !== Node.COMMENT_NODE)
          .map((child) => shapeOf(child, name, value)),
      }
    }
    const build = (shape, name, value) => {
      const fill = (text) => text.replaceAll(NAME, name).replaceAll(VALUE, value)
      if (typeof shape === 'string') return document.createTextNode(fill(shape))
      const element = document.createElement(shape.tag)
      for (const [key, text] of shape.attributes) element.setAttribute(key, fill(text))
      for (const child of shape.children) element.appendChild(build(child, name, value))
      return element
    }
    const takeShape = () => {
      const list = document.querySelector(entrySelector).parentElement
      const row = list.querySelector('[data-testid="config-item-row"]')
      const name = row.querySelector('[data-testid="item-name"]').textContent
      const value = row.querySelector('[data-testid="item-value"] span').textContent
      return { listClass: list.className, row: shapeOf(row, name, value) }
    }
    // The bare list where the editor's list goes: in the empty view's place, which the editor also
    // leaves, so that as many rows lie in the view as in the app; `made` entries filled with a row.
    const buildBare = ({ listClass, row }, count, made, value) => {
      const empty = document.querySelector('[data-testid="config-empty"]')
      empty.style.display = 'none'
      const list = document.createElement('div')
      list.className = listClass
      for (let i = 0; i < count; i++) {
        const entry = document.createElement('div')
        entry.setAttribute('data-sortable-key', `bare-${i}`)
        if (i < made) entry.appendChild(build(row, `NAME_${i}`, value(i)))
        list.appendChild(entry)
      }
      empty.after(list)
      return () => {
        list.remove()
        empty.style.display = ''
      }
    }
    // WebKit refuses a page's 101st history change within 10 s, and the router answers the refusal by loading
    // the page again (which locks the vault); each navigation makes two, so the rounds wait for room.
    const historyChanges = []
    for (const method of ['pushState', 'replaceState']) {
      const change = history[method].bind(history)
      history[method] = (...args) => {
        historyChanges.push(performance.now())
        return change(...args)
      }
    }
    const historyRoom = () =>
      new Promise((resolve) => {
        const check = () => {
          while (historyChanges.length > 0 && historyChanges[0] < performance.now() - 10000) historyChanges.shift()
          if (historyChanges.length <= 90) resolve()
          else setTimeout(check, 100)
        }
        check()
      })

    window.bench = {
      listIn,
      complete,
      madeRows,
      frameAfter,
      recorded,
      since,
      replay,
      takeShape,
      buildBare,
      historyRoom,
    }
  })
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (values) => `median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
function showPair(label, app, anchor, anchorLabel) {
  const ratios = app.map((time, i) => time / anchor[i])
  console.log(`${label}: ${ms(app)}`)
  console.log(`  ${anchorLabel}: ${ms(anchor)}`)
  console.log(
    `  ratio of medians ${(median(app) / median(anchor)).toFixed(2)}x, pairs ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}x (median ${median(ratios).toFixed(2)}x)`,
  )
}

/** Runs `app` and `anchor` PAIRS times each, the order turning every pair; one warm-up of each first. */
async function alternate(app, anchor) {
  await app()
  await anchor()
  const times = { app: [], anchor: [] }
  for (let pair = 0; pair < PAIRS; pair++) {
    const order = pair % 2 === 0 ? ['app', 'anchor'] : ['anchor', 'app']
    for (const side of order) times[side].push(await (side === 'app' ? app() : anchor()))
  }
  return times
}

/** Goes to the dashboard, once the page has room for this navigation and the project's open after it. */
async function toDashboard(browser) {
  await browser.executeAsync((done) => window.bench.historyRoom().then(done))
  await click(browser, '[data-testid="nav-dashboard"]')
  const row = await browser.$('[data-testid="project-row"]*=render')
  try {
    await row.waitForClickable({ timeout: 30000 })
  } catch (error) {
    throw new Error(`${error.message}: ${await whatHidesTheRow(browser)}`)
  }
}

/** Why the project's row cannot be clicked: where the page is, and what lies over the row's centre. */
function whatHidesTheRow(browser) {
  return browser.execute(() => {
    const row = [...document.querySelectorAll('[data-testid="project-row"]')].find((r) =>
      r.textContent.includes('render'),
    )
    const where = `at ${location.pathname}, screen ${document.querySelector('[data-screen]')?.dataset.screen}`
    if (!row) return `${where}, no row; the page reads: ${document.body.innerText.slice(0, 300)}`
    const box = row.getBoundingClientRect()
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)
    return `${where}, row at ${JSON.stringify(box)}, over its centre: ${top?.outerHTML.slice(0, 300)}`
  })
}

/** What the window showed and the app wrote when a step failed, kept for a look afterwards. */
async function keepFailedState({ browser, output }) {
  const folder = tempDir('kovra-bench-failed-')
  // The app's own output first: it is what tells a crashed web process from the page loading again.
  writeFileSync(path.join(folder, 'output.txt'), output())
  await browser.saveScreenshot(path.join(folder, 'window.png'))
  writeFileSync(path.join(folder, 'page.html'), await browser.getPageSource())
  console.error(`the window at the failure: ${folder}`)
}

async function toEmptyEditor(browser) {
  await toDashboard(browser)
  await click(browser, '[data-testid="project-row"]*=render')
  await (await browser.$('[data-testid="config-empty"] textarea')).waitForDisplayed({ timeout: 60000 })
}

const saved = (browser) =>
  browser.waitUntil(async () => !(await (await browser.$('[data-testid="unsaved-changes"]')).isExisting()), {
    timeout: 60000,
  })

const service = await startService()
const install = await launchInstall()
try {
  const { browser } = install
  await browser.setTimeout({ script: SCRIPT_TIMEOUT_MS })
  await signUpInApp(install, { name: 'Bench', email: 'bench.render@example.test' })
  await click(browser, '[data-testid="nav-organizations"]')
  await click(browser, '[data-testid="create-organization-open"]')
  await type(browser, '[data-testid="organization-name"]', 'Bench')
  await click(browser, '[data-testid="create-organization-submit"]')
  await click(browser, '[data-testid="organization-card"]*=Bench')
  await click(browser, '[data-testid="new-project"]')
  await type(browser, '[data-testid="project-name"]', 'render')
  await choose(browser, '[data-testid="project-team"]')
  await click(browser, '[data-testid="create-project-submit"]')
  await waitForText(browser, '[data-testid="project-row-name"]', 'render')
  await installPage(browser)
  console.log(`load average at start: ${loadAverage()}`)

  // 1. Render.
  const render = { script: [], layout: [], made: [] }
  let shape
  const importRound = async () => {
    await toEmptyEditor(browser)
    const [script, layout, total, made] = await browser.executeAsync((count, done) => {
      const { listIn, complete, madeRows, frameAfter } = window.bench
      const area = document.querySelector('[data-testid="config-empty"] textarea')
      area.value = Array.from({ length: count }, (_, i) => `NAME_${i}=postgres://user:secret-${i}@db:5432/app`).join(
        '\n',
      )
      area.dispatchEvent(new Event('input'))
      requestAnimationFrame(() => {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import .env')
        let script, layout
        // Mutation records are delivered right after the render's task: the rows are in, not yet styled.
        const observer = new MutationObserver(() => {
          if (!listIn(count)) return
          observer.disconnect()
          script = performance.now() - start
          void document.body.offsetHeight
          layout = performance.now() - start - script
        })
        observer.observe(document.body, { childList: true, subtree: true })
        const start = performance.now()
        button.click()
        frameAfter(() => complete(count)).then((end) => done([script, layout, end - start, madeRows()]))
      })
    }, COUNT)
    shape ??= await browser.execute(() => window.bench.takeShape())
    render.script.push(script)
    render.layout.push(layout)
    render.made.push(made)
    return total
  }
  const bareRound = async () => {
    await toEmptyEditor(browser)
    return browser.executeAsync(
      (shape, count, made, done) => {
        const { buildBare, frameAfter } = window.bench
        requestAnimationFrame(() => {
          const start = performance.now()
          const undo = buildBare(shape, count, made, () => '••••••••••••')
          frameAfter(() => true).then((end) => {
            undo()
            done(end - start)
          })
        })
      },
      shape,
      COUNT,
      Math.max(...render.made),
    )
  }
  // The row's shape is taken in the first import, before the first bare round.
  const renderTimes = await alternate(importRound, bareRound)
  showPair(
    `render of ${COUNT} imported items`,
    renderTimes.app,
    renderTimes.anchor,
    `bare DOM of ${COUNT} entries with ${Math.max(...render.made)} rows`,
  )
  console.log(`  of it script, until the list is in: ${ms(render.script)}`)
  console.log(`  of it style and layout of that state: ${ms(render.layout)}`)
  console.log(`  rows made of ${COUNT}: ${render.made.join(', ')}`)

  // One more import, saved once, is the project every open below reads.
  await importRound()
  await click(browser, '[data-testid="config-save"]')
  await waitForText(browser, '[data-testid="config-count"]', `(${COUNT})`)
  await saved(browser)

  // 2. Open.
  let openRequests
  // From the click to the last answer; what follows it is the list's building and frames.
  const openLastAnswer = []
  const openRound = async () => {
    await toDashboard(browser)
    const [total, requests, clicked] = await browser.executeAsync((count, done) => {
      const { complete, frameAfter, since, recorded } = window.bench
      const link = [...document.querySelectorAll('[data-testid="project-row"]')]
        .find((r) => r.textContent.includes('render'))
        .querySelector('a')
      const mark = recorded.length
      const start = performance.now()
      link.click()
      frameAfter(() => complete(count)).then((end) => done([end - start, since(mark), start]))
    }, COUNT)
    openRequests = requests
    openLastAnswer.push(Math.max(...requests.map((r) => r.end)) - clicked)
    return total
  }
  const openReplay = async () => {
    await toDashboard(browser)
    return browser.executeAsync((requests, done) => {
      const start = performance.now()
      window.bench.replay(requests).then(
        () => done(performance.now() - start),
        (error) => done(String(error)),
      )
    }, openRequests)
  }
  const openTimes = await alternate(openRound, openReplay)
  if (openTimes.anchor.some((time) => typeof time === 'string'))
    throw new Error(openTimes.anchor.find((t) => typeof t === 'string'))
  const path = (url) => new URL(url).pathname.replace(/[0-9a-f-]{36}/g, ':id')
  console.log(`open's requests: ${openRequests.map((r) => `${r.method} ${path(r.url)}`).join(', ')}`)
  showPair(`open a project of ${COUNT} items`, openTimes.app, openTimes.anchor, 'its requests replayed in the page')
  console.log(`  of it until the last answer: ${ms(openLastAnswer)}`)

  // 3. Save. Each round's import changes every value, so every save replaces 1,000 stored values.
  let saveRound = 0
  let lastSave
  let saveBefore
  const changeAll = async () => {
    saveRound++
    await click(browser, 'button[aria-label="Import .env"]')
    const text = Array.from(
      { length: COUNT },
      (_, i) => `NAME_${i}=postgres://user:secret-${saveRound}-${i}@db:5432/app`,
    ).join('\n')
    await browser.execute((text) => {
      const area = document.querySelector('textarea[aria-label=".env content"]')
      area.value = text
      area.dispatchEvent(new Event('input'))
    }, text)
    await click(browser, 'button=Import')
    await (await browser.$('[data-testid="unsaved-changes"]')).waitForDisplayed({ timeout: 60000 })
    // The import dialog's exit animation is not the save's: the timed part begins once the dialog is gone.
    await browser.waitUntil(() => browser.execute(() => !document.querySelector('[role="dialog"]')), {
      timeout: 60000,
    })
    await browser.executeAsync((done) => window.bench.frameAfter(() => true).then(done))
    return text
  }
  let saveText
  const saveApp = async () => {
    saveText = await changeAll()
    const [total, requests] = await browser.executeAsync((count, done) => {
      const { complete, frameAfter, since, recorded } = window.bench
      const button = document.querySelector('[data-testid="config-save"]')
      const mark = recorded.length
      const start = performance.now()
      button.click()
      const savedAndRead = () =>
        !document.querySelector('[data-testid="unsaved-changes"]') &&
        button.textContent.trim() === 'Save' &&
        complete(count)
      frameAfter(savedAndRead).then((end) => done([end - start, since(mark)]))
    }, COUNT)
    saveBefore = lastSave
    lastSave = requests
    return total
  }
  // The floor under a save: one key import and the 1,000 values encrypted to base64 as the app stores them,
  // then the save's requests chained as the app sent them, and the frame after one that repaints the view.
  // The PUT carries the save before this one's list (over this one's checksum), so the same rows change
  // again; afterwards, untimed, this one's own PUT puts back what the editor holds.
  const saveReplay = async () =>
    browser.executeAsync(
      (before, last, text, done) => {
        ;(async () => {
          const put = (requests) => requests.find((r) => r.method === 'PUT')
          const project = last.find((r) => r.method === 'GET' && !r.url.endsWith('/config'))
          const { configChecksum } = await (await fetch(project.url, { headers: project.headers })).json()
          const body = JSON.parse(put(before).body)
          const requests = last.map((r) =>
            r.method === 'PUT' ? { ...r, body: JSON.stringify({ ...body, expectedChecksum: configChecksum }) } : r,
          )
          const values = text.split('\n').map((line) => line.slice(line.indexOf('=') + 1))
          const encoder = new TextEncoder()
          // The editor's whole view painted again, as the app's read-back repaints its rows: a background
          // one step lighter, under every row, changing no layout.
          const view = document.querySelector('main')
          const shown = view.style.backgroundColor
          const start = performance.now()
          const key = await crypto.subtle.importKey(
            'raw',
            crypto.getRandomValues(new Uint8Array(32)),
            'AES-GCM',
            false,
            ['encrypt'],
          )
          const sealed = await Promise.all(
            values.map(async (value) => {
              const iv = crypto.getRandomValues(new Uint8Array(12))
              const body = new Uint8Array(
                await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, encoder.encode(value)),
              )
              const out = new Uint8Array(12 + body.length)
              out.set(iv)
              out.set(body, 12)
              return out.toBase64()
            }),
          )
          if (sealed.length !== values.length) throw new Error('not every value was sealed')
          await window.bench.replay(requests)
          view.style.backgroundColor = 'rgb(11, 11, 11)'
          const time = (await window.bench.frameAfter(() => true)) - start
          view.style.backgroundColor = shown
          await window.bench.replay([put(last)])
          return time
        })().then(done, (error) => done(String(error)))
      },
      saveBefore,
      lastSave,
      saveText,
    )
  await toDashboard(browser)
  await click(browser, '[data-testid="project-row"]*=render')
  await waitForText(browser, '[data-testid="config-count"]', `(${COUNT})`)
  // Two saves first, so the anchor has the list of a save before.
  await saveApp()
  const saveTimes = await alternate(saveApp, saveReplay)
  if (saveTimes.anchor.some((time) => typeof time === 'string'))
    throw new Error(saveTimes.anchor.find((t) => typeof t === 'string'))
  console.log(`save's requests: ${lastSave.map((r) => `${r.method} ${path(r.url)}`).join(', ')}`)
  showPair(
    `save of ${COUNT} changed items`,
    saveTimes.app,
    saveTimes.anchor,
    'key import, the values encrypted to base64, its requests chained, one repaint',
  )
  console.log(`load average at end: ${loadAverage()}`)
} catch (error) {
  await keepFailedState(install).catch(() => {})
  throw error
} finally {
  await install.close()
  service.stop()
}
