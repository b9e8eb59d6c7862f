// @vitest-environment node
import { createPublicKey, verify } from 'node:crypto'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { GoogleStandIn, type TestServiceAccount } from '@/testing/google-stand-in'
import { allowLoadedMachine } from '@/testing/patience'
import { parseServiceAccountKey } from './service-account-key'

const settings = vi.hoisted(() => ({
  backendUrl: 'http://localhost:1',
  secretManagerApiBase: '',
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
}))
vi.mock('@/config', () => ({ config: settings }))

const { GoogleSecretManagerClient: Client } = await import('./secret-manager-client')

allowLoadedMachine()

let google: GoogleStandIn
let account: TestServiceAccount

beforeAll(async () => {
  google = await GoogleStandIn.start()
  settings.secretManagerApiBase = google.apiBase
  account = await google.serviceAccount('client-project')
})
afterAll(() => google.stop())
afterEach(() => vi.restoreAllMocks())

const decodePart = (part: string) => Buffer.from(part, 'base64url').toString('utf8')

/** Every request the client sends, by URL, while still sending it. */
function watchRequests() {
  const realFetch = globalThis.fetch
  const urls: string[] = []
  vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
    urls.push(String(input))
    return realFetch(input, init)
  })
  return urls
}

describe('the signed assertion', () => {
  it('carries the header and claims in order and verifies with the public half of the key', async () => {
    const key = parseServiceAccountKey(account.credentials)
    const before = Math.floor(Date.now() / 1000)
    const jwt = await Client.createJWT(key)
    const [header, claims, signature] = jwt.split('.') as [string, string, string]

    expect(jwt).not.toMatch(/[=+/]/)
    expect(decodePart(header)).toBe(`{"alg":"RS256","typ":"JWT","kid":"${key.private_key_id}"}`)
    const claimed = JSON.parse(decodePart(claims))
    expect(Object.keys(claimed)).toEqual(['iss', 'scope', 'aud', 'exp', 'iat'])
    expect(claimed).toMatchObject({
      iss: key.client_email,
      scope: 'https://www.googleapis.com/auth/cloud-platform',
      aud: google.tokenUri,
    })
    expect(claimed.iat).toBeGreaterThanOrEqual(before)
    expect(claimed.exp - claimed.iat).toBe(3600)
    expect(decodePart(claims)).not.toMatch(/\s/)

    const input = Buffer.from(`${header}.${claims}`)
    const publicKey = createPublicKey(account.publicKeyPem)
    expect(verify('sha256', input, publicKey, Buffer.from(signature, 'base64url'))).toBe(true)
    expect(verify('sha256', Buffer.from(`${header}.${claims}x`), publicKey, Buffer.from(signature, 'base64url'))).toBe(false)
  })

  it('refuses a key without a PKCS#8 armour and never quotes the key', async () => {
    const key = { ...parseServiceAccountKey(account.credentials), private_key: 'not-a-key-SECRETBITS' }
    const failure = await Client.createJWT(key).catch((error: Error) => error)
    expect(failure).toBeInstanceOf(Error)
    expect((failure as Error).message).not.toContain('SECRETBITS')
  })
})

describe('against the Google stand-in', () => {
  it('lists 250 secrets in three pages, the later two carrying the page token', async () => {
    const paged = await google.serviceAccount('paged-project')
    const ids = Array.from({ length: 250 }, (_, i) => `secret-${String(i).padStart(3, '0')}`)
    for (const id of ids) await google.addSecret('paged-project', id, 'v')
    const urls = watchRequests()

    expect(await Client.listSecrets(paged.credentials)).toEqual(ids)

    const listings = urls.filter((url) => url.includes('/secrets?'))
    expect(listings).toHaveLength(3)
    expect(listings.map((url) => new URL(url).searchParams.get('pageSize'))).toEqual(['100', '100', '100'])
    expect(listings.map((url) => new URL(url).searchParams.has('pageToken'))).toEqual([false, true, true])
  })

  it('lists a project without secrets as empty after one request', async () => {
    const empty = await google.serviceAccount('empty-project')
    const urls = watchRequests()
    expect(await Client.listSecrets(empty.credentials)).toEqual([])
    expect(urls.filter((url) => url.includes('/secrets?'))).toHaveLength(1)
  })

  it('reads "latest" as its version number and a given version as asked, as UTF-8 text', async () => {
    await google.addSecret('client-project', 'greeting', 'first')
    await google.addSecret('client-project', 'greeting', '\uFEFFGrüße, señor ✓')
    expect(await Client.getSecretValue(account.credentials, 'greeting')).toEqual({ value: 'Grüße, señor ✓', version: '2' })
    expect(await Client.getSecretValue(account.credentials, 'greeting', '1')).toEqual({ value: 'first', version: '1' })
  })

  it.each([
    ['a disabled version', 'DISABLED', /^Failed to fetch secret value: .*FAILED_PRECONDITION/s],
    ['a destroyed version', 'DESTROYED', /^Failed to fetch secret value: .*is in DESTROYED state/s],
  ])('refuses %s with the answer body', async (_, state, text) => {
    const secret = `stated-${state.toLowerCase()}`
    await google.addSecret('client-project', secret, 'v')
    await google.setVersionState('client-project', secret, 1, state)
    await expect(Client.getSecretValue(account.credentials, secret)).rejects.toThrow(text)
  })

  it('refuses a missing secret and puts names into the path as single segments', async () => {
    const urls = watchRequests()
    await expect(Client.getSecretValue(account.credentials, 'missing')).rejects.toThrow(
      /^Failed to fetch secret value: .*"NOT_FOUND"/s,
    )
    await expect(Client.getSecretValue(account.credentials, '../../other-project/secrets/x', 'latest')).rejects.toThrow(
      /^Failed to fetch secret value: /,
    )
    expect(urls.at(-1)).toBe(
      `${google.apiBase}/v1/projects/client-project/secrets/..%2F..%2Fother-project%2Fsecrets%2Fx/versions/latest:access`,
    )
  })

  it('refuses a key the token endpoint does not know, and a test of it is false', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const stranger = await google.serviceAccount('stranger-project', { register: false })
    await expect(Client.listSecrets(stranger.credentials)).rejects.toThrow(/^Failed to get access token: .*invalid_grant/s)
    expect(await Client.testConnection(stranger.credentials)).toBe(false)
    expect(await Client.testConnection('{"private_key": "SECRETBITS')).toBe(false)
    expect(logged).toHaveBeenCalledTimes(2)
    expect(JSON.stringify(logged.mock.calls.map((call) => String(call[1])))).not.toContain('SECRETBITS')
  })

  it('tests a connection with a token: true for its own project, false for another', async () => {
    const token = await Client.getAccessToken(parseServiceAccountKey(account.credentials))
    expect(await Client.testConnectionWithToken(token, 'client-project')).toBe(true)
    expect(await Client.testConnectionWithToken(token, 'paged-project')).toBe(false)
    await expect(Client.listSecretsWithToken('revoked', 'client-project')).rejects.toThrow(
      /^Failed to list secrets: .*UNAUTHENTICATED/s,
    )
  })
})

it('takes a successful token answer without a token for a failure', async () => {
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('{"token_type":"Bearer"}', { status: 200 }))
  await expect(Client.getAccessToken(parseServiceAccountKey(account.credentials))).rejects.toThrow(
    'Failed to get access token: {"token_type":"Bearer"}',
  )
})
