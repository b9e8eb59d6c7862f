// The real stand-in service for the interface's tests: one process per test file, over a fresh database,
// with the interface's own fetch calls to `backendUrl` sent to it. A test file that uses it runs its page at
// the development server's origin, which the stand-in grants CORS:
//   // @vitest-environment-options {"url": "http://localhost:1420/"}
import { existsSync } from 'node:fs'
import { vi } from 'vitest'
import type { User } from '@/api/records'
import { buildSettings } from '@/api/build-settings'
import { useAuthStore } from '@/stores/auth-store'
import { DEFAULT_BINARY, GoogleStandIn } from './google-stand-in'

/** Whether the build's stand-in executable is there to start (a plain `npm test` before any build has none). */
export const standInBuilt = existsSync(process.env.KOVRA_SERVICE_BIN || DEFAULT_BINARY)

export interface StandInAccount {
  user: User
  accessToken: string
  refreshToken: string
}

/** A request the page sent to the service: JSON bodies parsed, a form as it was sent. */
export interface SentRequest {
  method: string
  path: string
  body: unknown
}

/** Changes an answer before the page reads it, as a service that tampers would. */
export type AnswerChange = (request: SentRequest, answer: Response) => Response | Promise<Response>

const readBody = (body: BodyInit | null | undefined): unknown => (typeof body === 'string' ? JSON.parse(body) : body)

export class StandInService {
  /** Every request the page sent since the last `forget()`, in order. */
  readonly sent: SentRequest[] = []
  private change: AnswerChange | undefined
  // Taken before any route is laid, so laying it again does not wrap it twice.
  private readonly pageFetch = globalThis.fetch

  private constructor(private readonly process: GoogleStandIn) {}

  static async start(): Promise<StandInService> {
    return new StandInService(await GoogleStandIn.start())
  }

  get url(): string {
    return this.process.baseUrl
  }

  stop(): Promise<void> {
    return this.process.stop()
  }

  /** Sends the interface's requests for `backendUrl` here, logged; other origins go out unchanged. */
  route(): void {
    vi.stubGlobal('fetch', async (input: string | URL | Request, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input)
      if (!url.startsWith(buildSettings.backendUrl)) return this.pageFetch(input, init)
      const request = {
        method: init?.method ?? 'GET',
        path: url.slice(buildSettings.backendUrl.length),
        body: readBody(init?.body),
      }
      this.sent.push(request)
      const answer = await this.pageFetch(this.url + request.path, init)
      return this.change ? this.change(request, answer) : answer
    })
  }

  /** Passes every answer through `change` until `forget()`. */
  tamper(change: AnswerChange): void {
    this.change = change
  }

  /** Empties the log and ends any tampering, for the next test. */
  forget(): void {
    this.sent.length = 0
    this.change = undefined
  }

  /** The requests that may change something (all but reads), in order. */
  changes(): SentRequest[] {
    return this.sent.filter((request) => request.method !== 'GET')
  }

  /** The bodies the page sent as `METHOD /path`, in order. */
  bodiesOf(route: string): unknown[] {
    return this.sent.filter((request) => `${request.method} ${request.path}` === route).map((request) => request.body)
  }

  async signIn(name: string, email: string): Promise<StandInAccount> {
    const form = await this.pageFetch(`${this.url}/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ app: 'kovra', name, email }).toString(),
    })
    const code = /<code id="linking-code">([^<]+)<\/code>/.exec(await form.text())?.[1]
    if (!code) throw new Error(`no linking code for ${email}`)
    const exchange = await this.pageFetch(`${this.url}/auth/exchange`, {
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
    return this.pageFetch(this.url + route, {
      method,
      headers: { Authorization: `Bearer ${account.accessToken}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
  }
}
