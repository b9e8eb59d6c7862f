// @vitest-environment node
import { createPublicKey, verify } from 'node:crypto'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { GoogleStandIn, type TestServiceAccount } from '@/testing/google-stand-in'
import { allowLoadedMachine } from '@/testing/patience'
import { parseServiceAccountKey } from './service-account-key'

const settings = vi.hoisted(() => ({
  backendUrl: 'http://localhost:1',
  secretManagerApiBase: '',
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
  requestTimeLimitSeconds: 30,
}))
vi.mock('@/api/build-settings', () => ({ buildSettings: settings }))

const { GoogleSecretManagerClient: Client } = await import('./secret-manager-client')

const UNREADABLE = 'Google Secret Manager sent an answer that this app cannot read.'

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
    expect(verify('sha256', Buffer.from(`${header}.${claims}x`), publicKey, Buffer.from(signature, 'base64url'))).toBe(
      false,
    )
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
    expect(await Client.getSecretValue(account.credentials, 'greeting')).toEqual({
      value: 'Grüße, señor ✓',
      version: '2',
    })
    expect(await Client.getSecretValue(account.credentials, 'greeting', '1')).toEqual({ value: 'first', version: '1' })
  })

  it.each(['DISABLED', 'DESTROYED'])("refuses a %s version with Google's message, not its JSON", async (state) => {
    const secret = `stated-${state.toLowerCase()}`
    await google.addSecret('client-project', secret, 'v')
    await google.setVersionState('client-project', secret, 1, state)
    await expect(Client.getSecretValue(account.credentials, secret)).rejects.toThrow(
      new Error(
        `Failed to fetch secret value: Secret Version [projects/client-project/secrets/${secret}/versions/1] is in ${state} state.`,
      ),
    )
  })

  it('refuses a missing secret and puts names into the path as single segments', async () => {
    const urls = watchRequests()
    await expect(Client.getSecretValue(account.credentials, 'missing')).rejects.toThrow(
      new Error(
        'Failed to fetch secret value: Secret [projects/client-project/secrets/missing] not found or has no versions.',
      ),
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
    await expect(Client.listSecrets(stranger.credentials)).rejects.toThrow(
      new Error('Failed to get access token: Invalid JWT: unknown service account'),
    )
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
      new Error('Failed to list secrets: Request had invalid authentication credentials.'),
    )
  })
})

it('takes a successful token answer without a token for a failure', async () => {
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('{"token_type":"Bearer"}', { status: 200 }))
  await expect(Client.getAccessToken(parseServiceAccountKey(account.credentials))).rejects.toThrow(
    new Error(`Failed to get access token: ${UNREADABLE}`),
  )
})

describe('answers the stand-in never gives', () => {
  /** Answers every listing request with `page(n)` for the n-th one, counting them. */
  function listingAnswers(page: (n: number) => Response) {
    const sent = { count: 0 }
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => page(++sent.count))
    return sent
  }
  const pageOf = (body: unknown) => new Response(JSON.stringify(body), { status: 200 })

  it.each([
    [
      'the same page token again',
      () => 'again',
      2,
      'Failed to list secrets: Google Secret Manager sent the same page token twice.',
    ],
    [
      'a new page token on every page',
      (n: number) => `page-${n}`,
      1000,
      'Failed to list secrets: Google Secret Manager sent more than 1000 pages.',
    ],
  ])('stops paging at %s', async (_, nextPageToken, requests, text) => {
    const sent = listingAnswers((n) =>
      pageOf({ secrets: [{ name: `projects/p/secrets/s${n}` }], nextPageToken: nextPageToken(n) }),
    )
    await expect(Client.listSecretsWithToken('token', 'p')).rejects.toThrow(new Error(text))
    expect(sent.count).toBe(requests)
  })

  it.each([
    ['secrets that is no list', pageOf({ secrets: { name: 'projects/p/secrets/a' } })],
    ['an entry that is no object', pageOf({ secrets: ['projects/p/secrets/a'] })],
    ['an entry without a name', pageOf({ secrets: [{ name: 'projects/p/secrets/a' }, { createTime: 'x' }] })],
    ['a name that is no text', pageOf({ secrets: [{ name: 4 }] })],
    ['a page token that is no text', pageOf({ secrets: [], nextPageToken: 7 })],
    ['an answer that is no object', pageOf(['a', 'b', 'c', 'd'])],
    ['a body that is no JSON', new Response('<html>ok</html>', { status: 200 })],
  ])('takes a listing with %s for an unreadable answer', async (_, answer) => {
    listingAnswers(() => answer)
    await expect(Client.listSecretsWithToken('token', 'p')).rejects.toThrow(
      new Error(`Failed to list secrets: ${UNREADABLE}`),
    )
  })

  it.each([
    ['no payload', {}],
    ['a payload of null', { name: 'projects/p/secrets/s/versions/1', payload: null }],
    ['data that is not base64', { name: 'projects/p/secrets/s/versions/1', payload: { data: 'not base64!' } }],
    ['data that is no text', { name: 'projects/p/secrets/s/versions/1', payload: { data: 7 } }],
  ])('takes a value with %s for an unreadable answer, not an empty secret', async (_, answer) => {
    listingAnswers(() => pageOf(answer))
    await expect(Client.getSecretValueWithToken('token', 'p', 's')).rejects.toThrow(
      new Error(`Failed to fetch secret value: ${UNREADABLE}`),
    )
  })

  it('reads a payload without data as the empty secret Google sends that way', async () => {
    listingAnswers(() => pageOf({ name: 'projects/p/secrets/s/versions/3', payload: {} }))
    expect(await Client.getSecretValueWithToken('token', 'p', 's')).toEqual({ value: '', version: '3' })
  })

  it.each([
    [
      'a token answer',
      () => Client.getAccessToken(parseServiceAccountKey(account.credentials)),
      'Failed to get access token',
    ],
    ['a listing', () => Client.listSecretsWithToken('token', 'p'), 'Failed to list secrets'],
    ['a value', () => Client.getSecretValueWithToken('token', 'p', 's'), 'Failed to fetch secret value'],
  ])(
    'quotes a refused %s that is no JSON as it came, and one in no known shape by its status',
    async (_, call, prefix) => {
      listingAnswers(() => new Response('upstream connect error', { status: 503, statusText: 'Service Unavailable' }))
      await expect(call()).rejects.toThrow(new Error(`${prefix}: upstream connect error`))
      listingAnswers(() => new Response('{"detail":{"x":1}}', { status: 500, statusText: 'Internal Server Error' }))
      await expect(call()).rejects.toThrow(new Error(`${prefix}: HTTP 500 Internal Server Error`))
    },
  )
})

describe('the time limit', () => {
  let slowGoogle: GoogleStandIn
  let slowAccount: TestServiceAccount
  let slowToken: string

  beforeAll(async () => {
    // Held back for real far less than the limit: the limit itself passes on a fake clock.
    slowGoogle = await GoogleStandIn.start({ answerDelayMs: 3000 })
    slowAccount = await slowGoogle.serviceAccount('slow-project')
    await slowGoogle.addSecret('slow-project', 'late', 'value')
    slowToken = await Client.getAccessToken(parseServiceAccountKey(slowAccount.credentials))
  })
  afterAll(() => slowGoogle.stop())
  beforeEach(() => {
    settings.secretManagerApiBase = slowGoogle.apiBase
  })
  afterEach(() => {
    vi.useRealTimers()
    settings.secretManagerApiBase = google.apiBase
    settings.requestTimeLimitSeconds = 30
  })

  /** Lets `call` run until it waits on the clock, then moves the clock `seconds` on. */
  async function onFakeClock(seconds: number, call: () => Promise<unknown>): Promise<unknown> {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const outcome = call().catch((failure: unknown) => failure)
    while (vi.getTimerCount() === 0) await new Promise((resolve) => setImmediate(resolve))
    await vi.advanceTimersByTimeAsync(seconds * 1000)
    return outcome
  }

  it.each([
    ['the token request', 30, () => Client.getAccessToken(parseServiceAccountKey(slowAccount.credentials))],
    ['a listing', 30, () => Client.listSecretsWithToken(slowToken, 'slow-project')],
    ['a value', 30, () => Client.getSecretValueWithToken(slowToken, 'slow-project', 'late')],
    // A check that ran out of time says so rather than answering false.
    ['a connection test', 30, () => Client.testConnectionWithToken(slowToken, 'slow-project')],
    ['a listing under a limit set to 5 s', 5, () => Client.listSecretsWithToken(slowToken, 'slow-project')],
  ])('names Google when %s has no answer within the limit', async (_, limit, call) => {
    settings.requestTimeLimitSeconds = limit
    expect(await onFakeClock(limit, call)).toEqual(new Error(`Google Secret Manager did not answer within ${limit} s.`))
  })

  it('takes an answer held back for less than the limit', async () => {
    expect(await Client.getSecretValueWithToken(slowToken, 'slow-project', 'late')).toEqual({
      value: 'value',
      version: '1',
    })
  })
})
