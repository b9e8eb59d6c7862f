// @vitest-environment node
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { GoogleStandIn, type TestServiceAccount } from '@/testing/google-stand-in'
import { allowLoadedMachine } from '@/testing/patience'

const settings = vi.hoisted(() => ({
  backendUrl: 'http://localhost:1',
  secretManagerApiBase: '',
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
}))
vi.mock('@/config', () => ({ config: settings }))

const { useSecretManagerStore } = await import('./secret-manager-store')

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
    const stranger = await google.serviceAccount('store-project', { register: false, email: 'stranger@x.iam.gserviceaccount.com' })
    const counts = countRequests()
    await expect(store.listSecrets('c3', stranger.credentials)).rejects.toThrow(/^Failed to get access token: /)
    await expect(store.testConnection('c3', stranger.credentials)).rejects.toThrow(/^Failed to get access token: /)
    // The same configuration with a key that works: nothing of the refused one is left to reuse.
    expect(await store.listSecrets('c3', account.credentials)).toContain('api-key')
    expect(counts).toEqual({ token: 3, list: 1, access: 0 })
  })
})
