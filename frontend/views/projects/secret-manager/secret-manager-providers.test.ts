// @vitest-environment node
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SecretManagerConfig } from '@/api/records'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { encryptConfigValue } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { GoogleStandIn, type TestServiceAccount } from '@/testing/google-stand-in'
import { allowLoadedMachine } from '@/testing/patience'

const settings = vi.hoisted(() => ({
  backendUrl: 'http://localhost:1',
  secretManagerApiBase: '',
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
  requestTimeLimitSeconds: 30,
}))
vi.mock('@/api/build-settings', () => ({ buildSettings: settings }))

const { useSecretManagerProviders } = await import('./use-secret-manager-providers')
const { importSecrets, importFailureText } = await import('./import-secrets')
const { useSecretManagerStore } = await import('@/stores/secret-manager-store')

allowLoadedMachine()

const projectKey = CryptoService.generateProjectKey()
let google: GoogleStandIn
let prod: TestServiceAccount
let refused: TestServiceAccount

async function storedConfig(id: string, name: string, account: TestServiceAccount): Promise<SecretManagerConfig> {
  return {
    id,
    name,
    encryptedKey: await encryptConfigValue(projectKey, account.credentials),
    createdAt: '2026-01-01T00:00:00Z',
  }
}

beforeAll(async () => {
  google = await GoogleStandIn.start()
  settings.secretManagerApiBase = google.apiBase
  prod = await google.serviceAccount('prod-project')
  refused = await google.serviceAccount('gone-project', { register: false })
  await google.addSecret('prod-project', 'api-key', 'first')
  await google.addSecret('prod-project', 'api-key', 'second')
  await google.addSecret('prod-project', 'db-password', 'hunter2')
})
afterAll(() => google.stop())

let configs: SecretManagerConfig[]
beforeEach(async () => {
  setActivePinia(createPinia())
  vi.restoreAllMocks()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  configs = [await storedConfig('cfg-gone', 'Gone', refused), await storedConfig('cfg-prod', 'Production', prod)]
  vi.spyOn(SecretManagerConfigService, 'getConfigs').mockImplementation(async () => configs)
})

describe('useSecretManagerProviders', () => {
  it('offers the secrets of every configuration it can list and skips one whose key is refused', async () => {
    const providers = useSecretManagerProviders('p1', projectKey)
    const entries = await providers.loadAvailableSecrets()

    expect(entries).toEqual([
      { name: 'api-key', providerId: 'cfg-prod', providerName: 'Production' },
      { name: 'db-password', providerId: 'cfg-prod', providerName: 'Production' },
    ])
    expect(providers.availableSecrets.value).toEqual(entries)
    expect(providers.isLoading.value).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Failed to load secrets for provider Gone', expect.any(Error))
    expect(providers.findProviderForSecret('db-password')).toBe('cfg-prod')
    expect(providers.findProviderForSecret('DB-PASSWORD')).toBeUndefined()
  })

  it('"Refresh List" (force) asks Google again; a plain load takes the cached lists', async () => {
    const providers = useSecretManagerProviders('p1', projectKey)
    await providers.loadAvailableSecrets()
    await google.addSecret('prod-project', 'late-secret', 'x')
    expect((await providers.loadAvailableSecrets()).map((entry) => entry.name)).not.toContain('late-secret')
    expect((await providers.loadAvailableSecrets(true)).map((entry) => entry.name)).toContain('late-secret')
  })

  it('syncs the latest version as its number with the time it was read', async () => {
    const providers = useSecretManagerProviders('p1', projectKey)
    const before = Date.now()
    const synced = await providers.syncSecret('cfg-prod', 'api-key')
    expect(synced).toMatchObject({ value: 'second', version: '2' })
    expect(synced.lastSyncAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(Date.parse(synced.lastSyncAt)).toBeGreaterThanOrEqual(before)
  })

  it('fails a sync through a deleted configuration after looking once more, and reports Google refusals', async () => {
    const providers = useSecretManagerProviders('p1', projectKey)
    await expect(providers.syncSecret('cfg-deleted', 'api-key')).rejects.toThrow('Secret manager config not found')
    expect(providers.error.value).toBe('Failed to sync secret: Secret manager config not found')
    expect(SecretManagerConfigService.getConfigs).toHaveBeenCalledTimes(1)

    await expect(providers.syncSecret('cfg-prod', 'no-such-secret')).rejects.toThrow(/^Failed to fetch secret value: /)
    expect(providers.error.value).toBe(
      'Failed to sync secret: Failed to fetch secret value: Secret [projects/prod-project/secrets/no-such-secret] not found or has no versions.',
    )
    expect(providers.isLoading.value).toBe(false)
  })

  it('reports a failed configuration load without raising', async () => {
    vi.mocked(SecretManagerConfigService.getConfigs).mockRejectedValue(new Error('Forbidden'))
    const providers = useSecretManagerProviders('p1', projectKey)
    expect(await providers.loadAvailableSecrets()).toEqual([])
    expect(providers.error.value).toBe('Failed to load secret manager configs: Forbidden')
  })
})

describe('importSecrets', () => {
  it('reads each chosen name in order, counts progress, and names the ones it could not read', async () => {
    await google.addSecret('prod-project', 'off-secret', 'x')
    await google.setVersionState('prod-project', 'off-secret', 1, 'DISABLED')
    const progress: string[] = []
    const result = await importSecrets(
      'cfg-prod',
      prod.credentials,
      ['db-password', 'off-secret', 'api-key'],
      (done, of) => progress.push(`${done}/${of}`),
    )

    expect(progress).toEqual(['1/3', '2/3', '3/3'])
    expect(result.failed).toEqual(['off-secret'])
    expect(result.items.map(({ secretManagerLastSyncAt, ...item }) => item)).toEqual([
      {
        name: 'db-password',
        value: 'hunter2',
        sensitive: true,
        secretManagerName: 'db-password',
        secretManagerConfigId: 'cfg-prod',
        secretManagerVersion: '1',
      },
      {
        name: 'api-key',
        value: 'second',
        sensitive: true,
        secretManagerName: 'api-key',
        secretManagerConfigId: 'cfg-prod',
        secretManagerVersion: '2',
      },
    ])
    expect(console.error).toHaveBeenCalledWith('Failed to fetch value for off-secret', expect.any(Error))
    expect(importFailureText(result)).toBe('Could not read 1 of 3 secrets: off-secret')
  })

  it('shares one token across the whole import', async () => {
    const realFetch = globalThis.fetch
    let tokens = 0
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      if (String(input) === google.tokenUri) tokens++
      return realFetch(input, init)
    })
    useSecretManagerStore().clearCache()
    await importSecrets('cfg-prod', prod.credentials, ['api-key', 'db-password'])
    expect(tokens).toBe(1)
  })
})
