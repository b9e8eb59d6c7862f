// A fetch stand-in for the remote service: answers by "METHOD /path" and records every request.
import { vi } from 'vitest'
import { buildSettings } from '@/api/build-settings'

export interface SentRequest {
  method: string
  path: string
  headers: Headers
  body: BodyInit | null | undefined
}

type Handler = (request: SentRequest) => Response | Promise<Response>

export const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json', ...headers } })

export class FakeService {
  readonly requests: SentRequest[] = []
  private readonly routes = new Map<string, Handler>()

  on(route: string, handler: Handler) {
    this.routes.set(route, handler)
    return this
  }

  sent(route: string): SentRequest[] {
    return this.requests.filter((request) => `${request.method} ${request.path}` === route)
  }

  install() {
    vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
      if (!url.startsWith(buildSettings.backendUrl)) throw new TypeError(`unexpected origin ${url}`)
      const request: SentRequest = {
        method: init.method ?? 'GET',
        path: url.slice(buildSettings.backendUrl.length),
        headers: new Headers(init.headers),
        body: init.body,
      }
      this.requests.push(request)
      const handler = this.routes.get(`${request.method} ${request.path}`)
      if (!handler) throw new TypeError('Load failed')
      return handler(request)
    })
    return this
  }
}
