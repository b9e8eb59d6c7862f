// Quitting always ends the app, even with native dialogs open; open dialogs hold none of its workers. The quit
// signals (a session's log-out, a service manager, Ctrl+C in a terminal) end it as Ctrl+Q does.
import assert from 'node:assert/strict'
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterEach, describe, it } from 'node:test'

import { appBinary, invokeOrFail, launchApp, tempDir } from '../support/app.js'
import { pressKeys, waitForWindows } from '../support/dialogs.js'

// A process that has ended but is not yet reaped by its parent still answers signals: read its state.
function hasExited(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z')
  } catch {
    return true
  }
}

async function exitsWithin(pid, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  while (!hasExited(pid)) {
    if (Date.now() > deadline) return false
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  return true
}

describe('quitting with a dialog open', () => {
  let app
  afterEach(async () => app?.close())

  /** Starts the app and answers its process id and the id of its one window. */
  async function start() {
    app = await launchApp()
    const pid = app.appPid()
    const [main] = await waitForWindows(pid, 1)
    return { pid, main }
  }

  it('answers a store load with more alert boxes open than it has workers, then quits on Ctrl+Q', async () => {
    const { pid, main } = await start()
    const boxes = os.availableParallelism() + 2
    await app.browser.execute((count) => {
      for (let i = 1; i <= count; i += 1) window.alert(`Box ${i}`)
    }, boxes)
    await waitForWindows(pid, boxes + 1)

    await invokeOrFail(app.browser, 'plugin:store|load', { path: 'quit-check.json' })

    await pressKeys(main, 'ctrl+q')
    assert.ok(await exitsWithin(pid, 5000), 'the app is still running 5 s after Ctrl+Q')
  })

  it('exits when its window is closed while a confirm and a file dialog are open', async () => {
    const { pid, main } = await start()
    await app.browser.execute(() => {
      window.confirm('Leave?')
      window.__KOVRA_INTERNALS__.invoke('plugin:dialog|open', { title: 'Pick a file' }).catch(() => {})
    })
    await waitForWindows(pid, 3)

    await pressKeys(main, 'ctrl+w')
    assert.ok(await exitsWithin(pid, 5000), 'the app is still running 5 s after its window closed')
  })
})

/** The app started through a wrapper that writes its exit status, which the driver would otherwise reap unseen. */
function exitStatusWrapper() {
  const dir = tempDir('kovra-exit-')
  const wrapper = path.join(dir, 'kovra-with-status')
  const statusFile = path.join(dir, 'status')
  // Written beside and renamed, so a reader never sees the file before the status is in it.
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${path.resolve(appBinary)}" "$@"\necho $? > "${statusFile}.partial"\nmv "${statusFile}.partial" "${statusFile}"\n`,
  )
  chmodSync(wrapper, 0o755)
  return {
    wrapper,
    status: async () => {
      for (let i = 0; i < 50 && !existsSync(statusFile); i += 1)
        await new Promise((resolve) => setTimeout(resolve, 100))
      return existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() : 'no status written'
    },
  }
}

describe('quit signals', () => {
  const apps = []
  afterEach(async () => {
    for (const app of apps.splice(0)) await app.close()
  })

  async function start(options = {}) {
    const exit = exitStatusWrapper()
    const app = await launchApp({ binary: exit.wrapper, ...options })
    apps.push(app)
    return { app, exit, pid: app.appPid() }
  }

  const bytes = (text) => [...Buffer.from(text)]

  it('SIGTERM right after a record write: the app exits with status 0 and the vault file holds the record', async () => {
    const { app, exit, pid } = await start()
    const snapshotPath = path.join(app.appDataDir, 'vault_signal-check.hold')
    const vault = (operation, args) => invokeOrFail(app.browser, `plugin:vault|${operation}`, { snapshotPath, ...args })
    const password = 'signal check'
    for (const [operation, args] of [
      ['initialize', { password }],
      ['create_client', { client: 'primary' }],
      ['save_store_record', { client: 'primary', key: 'probe', value: bytes('first') }],
      ['save', {}],
      ['save_store_record', { client: 'primary', key: 'probe', value: bytes('written at exit') }],
    ])
      await vault(operation, args)

    process.kill(pid, 'SIGTERM')
    assert.ok(await exitsWithin(pid, 30000), 'the app is still running 30 s after SIGTERM')
    assert.equal(await exit.status(), '0')

    const again = await launchApp({ dataHome: app.dataHome })
    apps.push(again)
    const reopen = (operation, args) =>
      invokeOrFail(again.browser, `plugin:vault|${operation}`, { snapshotPath, ...args })
    await reopen('initialize', { password })
    await reopen('load_client', { client: 'primary' })
    const record = await reopen('get_store_record', { client: 'primary', key: 'probe' })
    assert.equal(Buffer.from(record ?? []).toString(), 'written at exit')
  })

  it('SIGTERM with a confirm and a file dialog open: the app exits with status 0 within 5 s', async () => {
    const { app, exit, pid } = await start()
    await app.browser.execute(() => {
      window.confirm('Leave?')
      window.__KOVRA_INTERNALS__.invoke('plugin:dialog|open', { title: 'Pick a file' }).catch(() => {})
    })
    await waitForWindows(pid, 3)

    process.kill(pid, 'SIGTERM')
    assert.ok(await exitsWithin(pid, 5000), 'the app is still running 5 s after SIGTERM')
    assert.equal(await exit.status(), '0')
  })
})
