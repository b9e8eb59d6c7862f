// The real stand-in service for the interface's tests: one process per test file, over a fresh database,
// with the interface's own fetch calls to `backendUrl` sent to it. A test file that uses it runs its page at
// the development server's origin, which the stand-in grants CORS:
//   // @vitest-environment-options {"url": "http://localhost:1420/"}
import { existsSync } from 'node:fs'
import { vi } from 'vitest'
import type { User } from '@/api/records'
import { config } from '@/config'
import { useAuthStore } from '@/vault/auth-store'
import { DEFAULT_BINARY, GoogleStandIn } from './google-stand-in'

/** Whether the build's stand-in executable is there to start (a plain `npm test` before any build has none). */
export const standInBuilt = existsSync(process.env.KOVRA_SERVICE_BIN || DEFAULT_BINARY)

export interface StandInAccount {
  user: User
  accessToken: string
  refreshToken: string
}

export class StandInService {
  private constructor(private readonly process: GoogleStandIn) {}

  static async start(): Promise<StandInService> {
    return new StandInService(await GoogleStandIn.start())
  }

  get url(): string {
    return this.process.baseUrl
  }

  stop(): void {
    this.process.stop()
  }

  /** Sends the interface's requests for `backendUrl` here; other origins go out unchanged. */
  route(): void {
    const pageFetch = globalThis.fetch
    vi.stubGlobal('fetch', (input: string | URL | Request, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input)
      return pageFetch(url.startsWith(config.backendUrl) ? this.url + url.slice(config.backendUrl.length) : input, init)
    })
  }

  async signIn(name: string, email: string): Promise<StandInAccount> {
    const form = await fetch(`${this.url}/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ app: 'kovra', name, email }).toString(),
    })
    const code = /<code id="linking-code">([^<]+)<\/code>/.exec(await form.text())?.[1]
    if (!code) throw new Error(`no linking code for ${email}`)
    const exchange = await fetch(`${this.url}/auth/exchange`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code }),
    })
    return (await exchange.json()) as StandInAccount
  }

  /** Makes the session of the active "auth" store that account's, so the service classes act as it. */
  actAs(account: StandInAccount): void {
    const auth = useAuthStore()
    auth.user = account.user
    auth.accessToken = account.accessToken
    auth.tokenExpiresAt = Date.now() + 3_600_000
  }

  /** A direct call as that account, for set-up steps that no screen makes. */
  async call(account: StandInAccount, method: string, route: string, body?: unknown): Promise<Response> {
    return fetch(this.url + route, {
      method,
      headers: { Authorization: `Bearer ${account.accessToken}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
  }
}
