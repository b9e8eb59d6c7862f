// @vitest-environment node
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { GoogleStandIn, type TestServiceAccount } from '@/testing/google-stand-in'
import { allowLoadedMachine } from '@/testing/patience'

const settings = vi.hoisted(() => ({
  backendUrl: 'http://localhost:1',
  secretManagerApiBase: '',
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
  requestTimeLimitSeconds: 30,
}))
vi.mock('@/api/build-settings', () => ({ buildSettings: settings }))

const { useSecretManagerStore } = await import('./secret-manager-store')
type Store = ReturnType<typeof useSecretManagerStore>

allowLoadedMachine()

let google: GoogleStandIn
let account: TestServiceAccount

beforeAll(async () => {
  google = await GoogleStandIn.start()
  settings.secretManagerApiBase = google.apiBase
  account = await google.serviceAccount('store-project')
  await google.addSecret('store-project', 'api-key', 'k1')
})
afterAll(() => google.stop())
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

/** Counts token requests and listings while still sending them. */
function countRequests() {
  const realFetch = globalThis.fetch
  const counts = { token: 0, list: 0, access: 0 }
  vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    const url = String(input)
    if (url === google.tokenUri) counts.token++
    else if (url.includes('/secrets?')) counts.list++
    else if (url.endsWith(':access')) counts.access++
    return realFetch(input, init)
  })
  return counts
}

describe('the "secret-manager" store', () => {
  it('asks for one token and one listing for two lists; force lists again with the same token', async () => {
    const store = useSecretManagerStore()
    const counts = countRequests()
    expect(await store.listSecrets('c1', account.credentials)).toEqual(['api-key'])
    await google.addSecret('store-project', 'db-password', 'p1')
    expect(await store.listSecrets('c1', account.credentials)).toEqual(['api-key'])
    expect(counts).toEqual({ token: 1, list: 1, access: 0 })

    expect(await store.listSecrets('c1', account.credentials, true)).toEqual(['api-key', 'db-password'])
    expect(await store.getSecretValue('c1', account.credentials, 'api-key')).toEqual({ value: 'k1', version: '1' })
    expect(await store.testConnection('c1', account.credentials)).toBe(true)
    expect(counts).toEqual({ token: 1, list: 3, access: 1 })
  })

  it('uses a token for 3300 s from before its request, then fetches a new one', async () => {
    const store = useSecretManagerStore()
    const counts = countRequests()
    // Start in the past, so the stand-in still takes the assertions made at both moments.
    const start = Date.now() - 3400 * 1000
    vi.useFakeTimers({ toFake: ['Date'], now: start })
    await store.getAccessToken('c1', account.credentials)
    vi.setSystemTime(start + 3299 * 1000)
    await store.getAccessToken('c1', account.credentials)
    expect(counts.token).toBe(1)
    vi.setSystemTime(start + 3300 * 1000)
    await store.getAccessToken('c1', account.credentials)
    expect(counts.token).toBe(2)
  })

  it('keeps tokens and lists per configuration and clears one or all', async () => {
    const store = useSecretManagerStore()
    const counts = countRequests()
    await store.listSecrets('c1', account.credentials)
    await store.listSecrets('c2', account.credentials)
    store.clearCache('c1')
    await store.listSecrets('c1', account.credentials)
    await store.listSecrets('c2', account.credentials)
    expect(counts).toEqual({ token: 3, list: 3, access: 0 })
    store.clearCache()
    await store.listSecrets('c2', account.credentials)
    expect(counts).toEqual({ token: 4, list: 4, access: 0 })
  })

  it('caches nothing for a refused key', async () => {
    const store = useSecretManagerStore()
    const stranger = await google.serviceAccount('store-project', {
      register: false,
      email: 'stranger@x.iam.gserviceaccount.com',
    })
    const counts = countRequests()
    await expect(store.listSecrets('c3', stranger.credentials)).rejects.toThrow(/^Failed to get access token: /)
    await expect(store.testConnection('c3', stranger.credentials)).rejects.toThrow(/^Failed to get access token: /)
    // The same configuration with a key that works: nothing of the refused one is left to reuse.
    expect(await store.listSecrets('c3', account.credentials)).toContain('api-key')
    expect(counts).toEqual({ token: 3, list: 1, access: 0 })
  })
})

describe('a cached token that Google refuses', () => {
  let revoked: TestServiceAccount
  beforeAll(async () => {
    revoked = await google.serviceAccount('revoked-project')
    await google.addSecret('revoked-project', 'alpha', 'a1')
  })

  // Each use made after the key's tokens were withdrawn at Google, while the store still holds one.
  it.each([
    ['a listing', (store: Store) => store.listSecrets('c1', revoked.credentials, true), ['alpha'], 'list'],
    [
      'a value',
      (store: Store) => store.getSecretValue('c1', revoked.credentials, 'alpha'),
      { value: 'a1', version: '1' },
      'access',
    ],
    ['a connection check', (store: Store) => store.testConnection('c1', revoked.credentials), true, 'list'],
  ] as const)('is dropped for a new one, and %s is made once more', async (_, use, result, kind) => {
    const store = useSecretManagerStore()
    await store.getAccessToken('c1', revoked.credentials)
    await google.revokeTokens(revoked)
    const counts = countRequests()
    expect(await use(store)).toEqual(result)
    expect(counts.token).toBe(1)
    expect(counts[kind]).toBe(2)
    // The new token is the one kept.
    expect(await use(store)).toEqual(result)
    expect(counts.token).toBe(1)
  })

  it.each([
    ['401', 401, 'UNAUTHENTICATED', 2],
    ['403 UNAUTHENTICATED', 403, 'UNAUTHENTICATED', 2],
    ['403 PERMISSION_DENIED', 403, 'PERMISSION_DENIED', 1],
  ])('a %s answer asks for a new token (or does not) and never loops', async (_, status, name, tokens) => {
    const store = useSecretManagerStore()
    await store.getAccessToken('c1', account.credentials)
    const counts = countRequests()
    const realFetch = vi.mocked(globalThis.fetch).getMockImplementation()!
    vi.mocked(globalThis.fetch).mockImplementation(async (input, init) => {
      const answer = await realFetch(input, init)
      if (String(input) === google.tokenUri) return answer
      return new Response(JSON.stringify({ error: { code: status, message: 'Refused here.', status: name } }), {
        status,
      })
    })
    await expect(store.getSecretValue('c1', account.credentials, 'api-key')).rejects.toThrow(
      new Error('Failed to fetch secret value: Refused here.'),
    )
    expect(counts).toEqual({ token: tokens - 1, list: 0, access: tokens })
    expect(await store.testConnection('c1', account.credentials)).toBe(false)
  })
})
