// The local stand-in service on the port the interface is built against, with a database of its own.
import { spawn } from 'node:child_process'
import path from 'node:path'

import { portIsOpen, tempDir, waitForPort } from './app.js'
import { endAtExit } from './leftovers.js'

// The build passes the backendUrl the interface was built against.
export const serviceUrl = (process.env.KOVRA_SERVICE_URL || 'http://localhost:8080').replace(/\/+$/, '')
export const SERVICE_PORT = Number(new URL(serviceUrl).port || 80)

export async function startService() {
  const binary = process.env.KOVRA_SERVICE_BIN
  if (!binary) throw new Error('KOVRA_SERVICE_BIN must name the kovra-service executable')
  // Another server there would answer instead of ours.
  if (await portIsOpen(SERVICE_PORT)) throw new Error(`port ${SERVICE_PORT} is taken; the app's backendUrl needs it`)
  const database = path.join(tempDir('kovra-service-'), 'service.sqlite3')
  const output = []
  const child = spawn(binary, ['--port', String(SERVICE_PORT), '--db', database], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  child.stdout.on('data', (chunk) => output.push(chunk.toString()))
  child.stderr.on('data', (chunk) => output.push(chunk.toString()))
  endAtExit(() => child.exitCode === null && child.signalCode === null && child.kill('SIGKILL'))
  await waitForPort(SERVICE_PORT, child)
  return {
    output: () => output.join(''),
    stop() {
      child.kill('SIGTERM')
    },
  }
}

/** Signs in on the service's own sign-in form, as the browser would, and returns the linking code. */
export async function linkingCodeFor(name, email) {
  const answer = await fetch(`${serviceUrl}/auth/login`, {
    method: 'POST',
    body: new URLSearchParams({ app: 'kovra', name, email }),
  })
  const page = await answer.text()
  const code = /<code id="linking-code">([^<]+)<\/code>/.exec(page)?.[1]
  if (!answer.ok || !code) throw new Error(`no linking code for ${email} (status ${answer.status})`)
  return code
}

/** A signed-in account that talks to the service directly, without an app. */
export async function apiAccount(name, email) {
  const exchange = await fetch(`${serviceUrl}/auth/exchange`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: await linkingCodeFor(name, email) }),
  })
  const { accessToken } = await exchange.json()
  return {
    get: (route) => fetch(`${serviceUrl}${route}`, { headers: { Authorization: `Bearer ${accessToken}` } }),
  }
}
