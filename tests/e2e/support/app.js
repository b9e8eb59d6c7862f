// Starts the real app under WebKitWebDriver, one install (data directory) per call.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { mkdtempSync, readFileSync } from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { remote } from 'webdriverio'

import { endAtExit, removeAtExit } from './leftovers.js'

export const appBinary = process.env.KOVRA_BIN
if (!appBinary) throw new Error('KOVRA_BIN must name the kovra executable')

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

export function portIsOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end()
      resolve(true)
    })
    socket.on('error', () => resolve(false))
  })
}

export async function waitForPort(port, child, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`process exited with ${child.exitCode}`)
    if (await portIsOpen(port)) return
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`nothing listens on port ${port}`)
}

/** A new folder in the temporary folder, removed when this test file's process exits. */
export function tempDir(prefix) {
  return removeAtExit(mkdtempSync(path.join(os.tmpdir(), prefix)))
}

export function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number)
  } catch {
    return []
  }
}

function runsApp(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === path.resolve(appBinary)
  } catch {
    return false
  }
}

/** The driver's children, and the children of any wrapper among them that stands between the driver and the app. */
function descendantsOf(pid) {
  return childrenOf(pid).flatMap((child) => (runsApp(child) ? [child] : [child, ...childrenOf(child)]))
}

function isRunning(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

function killQuietly(pid, signal) {
  try {
    process.kill(pid, signal)
  } catch {
    // already gone
  }
}

const xdotool = (...args) =>
  new Promise((resolve, reject) =>
    execFile('xdotool', args, (error, stdout) => (error ? reject(error) : resolve(stdout))),
  )

async function waitForExit(pids, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  while (pids.some(isRunning) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100))
}

/**
 * WebKitWebDriver now and then fails a lookup that races a re-render with "Could not parse element info";
 * the same lookup a moment later answers normally, so such a failure is tried again a few times.
 */
export function retryRacedLookups(browser) {
  const retrying = async (original, ...args) => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await original(...args)
      } catch (error) {
        if (attempt === 4 || !String(error?.message).includes('Could not parse element info')) throw error
        await new Promise((resolve) => setTimeout(resolve, 50 * attempt))
      }
    }
  }
  for (const name of ['findElement', 'findElements']) browser.overwriteCommand(name, retrying)
  for (const name of ['findElementFromElement', 'findElementsFromElement'])
    browser.overwriteCommand(name, retrying, true)
}

/**
 * One install of the app: its own data directory, driver and session. `binary` replaces the app's executable as
 * the driver starts it (a wrapper that runs the app itself).
 */
export async function launchApp({ dataHome = tempDir('kovra-data-'), env = {}, binary = appBinary } = {}) {
  const port = await freePort()
  const output = []
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  driver.stdout.on('data', (chunk) => output.push(chunk.toString()))
  driver.stderr.on('data', (chunk) => output.push(chunk.toString()))
  const cancelEndAtExit = endAtExit(() => {
    for (const pid of descendantsOf(driver.pid)) killQuietly(pid, 'SIGKILL')
    driver.kill('SIGKILL')
  })
  await waitForPort(port, driver)
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    logLevel: 'error',
    capabilities: {
      browserName: 'kovra',
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': { binary: path.resolve(binary), args: ['--automation'] },
    },
  })
  retryRacedLookups(browser)
  // The app loads its own page; navigating now would cancel its first requests.
  await browser.waitUntil(
    () => browser.execute(() => document.readyState === 'complete' && Boolean(window.__KOVRA_INTERNALS__)),
    { timeout: 20000, interval: 100 },
  )
  // The app names its own folder, so its identifier is spelled in the native build alone.
  const appDataDir = await invokeOrFail(browser, 'plugin:path|resolve_directory', { directory: 'AppData' })
  assert.equal(path.dirname(appDataDir), dataHome, 'the app keeps its files in XDG_DATA_HOME')
  return {
    browser,
    dataHome,
    appDataDir,
    /** The app's process id: the driver's child (or a wrapper's) that runs the app binary. */
    appPid() {
      const pid = descendantsOf(driver.pid).find(runsApp)
      if (!pid) throw new Error('the app is not running under the driver')
      return pid
    },
    /** Quits as a person does, with Ctrl+Q in the window, so the app's exit work runs; resolves once it has ended. */
    async quit() {
      const children = descendantsOf(driver.pid)
      const id = (await xdotool('search', '--onlyvisible', '--name', '^Kovra$')).trim().split('\n').pop()
      await xdotool('windowfocus', '--sync', id, 'key', '--clearmodifiers', 'ctrl+q')
      await waitForExit(children, 15000)
      if (children.some(isRunning)) throw new Error('the app did not quit on Ctrl+Q')
    },
    /**
     * Gives this install's window the keyboard focus. With two installs open only one window has it, and a page
     * without it matches no :focus, so it shows no focus ring.
     */
    async focusWindow() {
      const pid = String(this.appPid())
      const id = (await xdotool('search', '--all', '--onlyvisible', '--pid', pid, '--name', '^Kovra$')).trim()
      await xdotool('windowfocus', '--sync', id.split('\n').pop())
    },
    /** Everything the driver and the app wrote to their output streams. */
    output: () => output.join(''),
    async close() {
      // The app is the driver's child and holds the driver's output pipes: one left running would keep
      // this test process alive for good, so whatever the session's end leaves behind is ended here.
      const children = descendantsOf(driver.pid)
      await browser.deleteSession().catch(() => {})
      await waitForExit(children, 5000)
      for (const pid of children) killQuietly(pid, 'SIGKILL')
      driver.kill('SIGTERM')
      driver.stdout.destroy()
      driver.stderr.destroy()
      cancelEndAtExit()
    },
  }
}

/** Runs an IPC call inside the page and answers {ok, value} or {ok: false, rejection}. */
// A result object must not carry an "error" member: WebDriver would take the whole call for a failure.
export function invokeInPage(browser, command, args = {}) {
  return browser.executeAsync(
    (command, args, done) => {
      window.__KOVRA_INTERNALS__
        .invoke(command, args)
        .then((value) => done({ ok: true, value }))
        .catch((error) => done({ ok: false, rejection: String(error) }))
    },
    command,
    args,
  )
}

/** Runs an IPC call inside the page, fails the test if the call is refused, and answers its value. */
export async function invokeOrFail(browser, command, args) {
  const outcome = await invokeInPage(browser, command, args)
  assert.ok(outcome.ok, `${command}: ${outcome.rejection}`)
  return outcome.value
}
