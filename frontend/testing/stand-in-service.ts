// The real stand-in service on a free loopback port with a database of its own, for tests that must read
// the service's actual answers rather than a fake's idea of them.
import { type ChildProcess, spawn } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

/** ctest passes the built executable; a manual run (from frontend/) finds the default build folder's one. */
const binary = process.env.KOVRA_SERVICE_BIN || path.resolve('../build/service/kovra-service')

export interface StandIn {
  url: string
  stop(): void
}

export async function startStandIn(): Promise<StandIn> {
  if (!existsSync(binary)) throw new Error(`no stand-in service at ${binary}: build it or set KOVRA_SERVICE_BIN`)
  const folder = mkdtempSync(path.join(tmpdir(), 'kovra-stand-in-'))
  const child: ChildProcess = spawn(binary, ['--port', '0', '--db', path.join(folder, 'service.sqlite3')], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const stop = () => {
    child.kill('SIGTERM')
    rmSync(folder, { recursive: true, force: true })
  }
  try {
    const url = await new Promise<string>((resolve, reject) => {
      let output = ''
      child.stdout!.on('data', (chunk) => {
        output += String(chunk)
        const base = /listening on \S+ \((http:\/\/[^)]+)\)/.exec(output)?.[1]
        if (base) resolve(base)
      })
      child.stderr!.on('data', (chunk) => (output += String(chunk)))
      child.on('exit', (status) => reject(new Error(`stand-in service ended (${status}): ${output}`)))
      setTimeout(() => reject(new Error(`stand-in service did not start: ${output}`)), 10_000)
    })
    return { url, stop }
  } catch (failure) {
    stop()
    throw failure
  }
}

/** The linking code the service's own sign-in form shows, as a browser would get it. */
export async function linkingCode(standIn: StandIn, name: string, email: string): Promise<string> {
  const answer = await fetch(`${standIn.url}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ app: 'kovra', name, email }).toString(),
  })
  const code = /<code id="linking-code">([^<]+)<\/code>/.exec(await answer.text())?.[1]
  if (!answer.ok || !code) throw new Error(`no linking code for ${email} (status ${answer.status})`)
  return code
}
