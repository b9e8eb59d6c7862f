import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildSettings } from './build-settings'
import { type FakeService, json } from '@/testing/fake-service'
import { freshInterface, signInWithCode, tokenAnswer } from '@/testing/fresh-interface'
import { apiClient } from './api-client'
import { ApiError } from './api-error'
import { notify } from '@/ui/toaster/notify'

vi.mock('@/ui/toaster/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }))

let service: FakeService

/** Signed in with the access token "stale"; a refresh hands out "fresh". */
async function signIn(refreshes: () => Response = () => json(tokenAnswer('fresh', 'r2'))) {
  service.on('POST /auth/refresh', refreshes)
  return signInWithCode(service, 'stale')
}

beforeEach(() => {
  ;({ service } = freshInterface())
  vi.mocked(notify.error).mockClear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('failure message', () => {
  it.each([
    ['the error field', json({ error: 'Project not found', message: 'ignored' }, 404), 'Project not found'],
    ['the message field', json({ message: 'Too large' }, 413), 'Too large'],
    ['an empty error, then the message', json({ error: '', message: 'Denied' }, 403), 'Denied'],
    [
      'the status text for a body without either',
      new Response('{"detail":"x"}', { status: 500, statusText: 'Internal Server Error' }),
      'Internal Server Error',
    ],
    [
      'the status text for a JSON value that is no object',
      new Response('"oops"', { status: 500, statusText: 'Internal Server Error' }),
      'Internal Server Error',
    ],
    [
      'the status text for a body that is not JSON',
      new Response('<html>', { status: 502, statusText: 'Bad Gateway' }),
      'Bad Gateway',
    ],
    ['an empty status text as given', new Response('', { status: 500, statusText: '' }), ''],
  ])('uses %s, toasts it and raises ApiError', async (_, answer, message) => {
    await signIn()
    service.on('GET /projects/p1', () => answer)
    const failure = apiClient.get('/projects/p1')
    await expect(failure).rejects.toEqual(new ApiError(message, answer.status))
    await expect(failure).rejects.toHaveProperty('status', answer.status)
    expect(notify.error).toHaveBeenCalledExactlyOnceWith(message)
  })
})

describe('transport', () => {
  it('sends the bearer token and the JSON content type, also on a GET', async () => {
    await signIn()
    service.on('GET /projects', () => json([]))
    expect(await apiClient.get('/projects')).toEqual([])
    const [request] = service.requests
    expect(request?.headers.get('Authorization')).toBe('Bearer stale')
    expect(request?.headers.get('Content-Type')).toBe('application/json')
  })

  it('sets no content type on a multipart body, so the transport writes the boundary', async () => {
    await signIn()
    service.on('POST /projects/p1/files', () => json({}))
    const form = new FormData()
    form.append('name', 'a.txt')
    await apiClient.postFormData('/projects/p1/files', form)
    expect(service.requests[0]?.headers.has('Content-Type')).toBe(false)
    expect(service.requests[0]?.body).toBe(form)
  })

  it.each([
    ['an object', { name: 'x' }, '{"name":"x"}'],
    ['no body', undefined, undefined],
    ['a false-like body', '', undefined],
  ])('post with %s', async (_, body, sent) => {
    await signIn()
    service.on('POST /teams', () => json({}))
    await apiClient.post('/teams', body)
    expect(service.requests[0]?.body).toBe(sent)
  })

  it('delete accepts a 204 without a body; put fails on it with the parser error and no toast', async () => {
    await signIn()
    service.on('DELETE /projects/p1', () => new Response(null, { status: 204 }))
    service.on('PUT /projects/p1', () => new Response(null, { status: 204 }))
    await expect(apiClient.delete('/projects/p1')).resolves.toBeUndefined()
    await expect(apiClient.put('/projects/p1', { name: 'n' })).rejects.toThrow(SyntaxError)
    expect(notify.error).not.toHaveBeenCalled()
  })

  // The fake service fails a route it does not know as WebKit fails a refused connection.
  it.each([
    ['cannot be reached', () => {}, `Cannot reach the Kovra service at ${buildSettings.backendUrl}.`],
    [
      'never answers',
      () => service.on('GET /projects', () => new Promise<Response>(() => {})),
      'The Kovra service did not answer within 30 s.',
    ],
  ])('a service that %s is named as such, without a toast', async (_, arrange, text) => {
    await signIn()
    arrange()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const failure = apiClient.get('/projects').catch((error: unknown) => error)
    await vi.advanceTimersByTimeAsync(30_000)
    await expect(failure).resolves.toEqual(new Error(text))
    await expect(failure).resolves.not.toBeInstanceOf(ApiError)
    expect(notify.error).not.toHaveBeenCalled()
  })

  it('without an access token raises "Not authenticated" and sends nothing', async () => {
    await expect(apiClient.get('/projects')).rejects.toEqual(new ApiError('Not authenticated', 401))
    expect(service.requests).toEqual([])
    expect(notify.error).not.toHaveBeenCalled()
  })
})

describe('an expired session', () => {
  it('answers a 401 with one refresh and one retry under the new token', async () => {
    await signIn()
    service.on('GET /projects', (request) =>
      request.headers.get('Authorization') === 'Bearer fresh' ? json(['p']) : json({}, 401),
    )
    expect(await apiClient.get('/projects')).toEqual(['p'])
    expect(service.sent('GET /projects')).toHaveLength(2)
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
  })

  it('gives a second 401 to the caller without refreshing again', async () => {
    await signIn()
    service.on('GET /projects', () => json({ error: 'Still no' }, 401))
    await expect(apiClient.get('/projects')).rejects.toEqual(new ApiError('Still no', 401))
    expect(service.sent('GET /projects')).toHaveLength(2)
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
    expect(notify.error).toHaveBeenCalledExactlyOnceWith('Still no')
  })

  it('shares one refresh between requests that get 401 together', async () => {
    await signIn()
    let release = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    service.on('POST /auth/refresh', async () => {
      await held
      return json(tokenAnswer('fresh', 'r2'))
    })
    service.on('GET /a', (r) => (r.headers.get('Authorization') === 'Bearer fresh' ? json('a') : json({}, 401)))
    service.on('GET /b', (r) => (r.headers.get('Authorization') === 'Bearer fresh' ? json('b') : json({}, 401)))
    const both = Promise.all([apiClient.get('/a'), apiClient.get('/b')])
    await vi.waitFor(() => expect(service.sent('POST /auth/refresh')).toHaveLength(1))
    release()
    expect(await both).toEqual(['a', 'b'])
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
  })

  it('refreshes once, before sending, when two calls find the token inside the expiry margin', async () => {
    const auth = await signIn()
    auth.tokenExpiresAt = Date.now() + 299_000
    service.on('GET /a', () => json('a'))
    await Promise.all([apiClient.get('/a'), apiClient.get('/a')])
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
    expect(service.sent('GET /a').map((r) => r.headers.get('Authorization'))).toEqual(['Bearer fresh', 'Bearer fresh'])
  })

  it('clears the session and raises "Session expired" without a toast when the refresh is refused', async () => {
    const auth = await signIn(() => json({ error: 'revoked' }, 401))
    service.on('GET /projects', () => json({}, 401))
    await expect(apiClient.get('/projects')).rejects.toEqual(new ApiError('Session expired', 401))
    expect(auth.accessToken).toBeNull()
    expect(auth.isAuthenticated).toBe(false)
    expect(notify.error).not.toHaveBeenCalled()
    await expect(apiClient.get('/projects')).rejects.toThrow('Not authenticated')
  })
})
