import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildSettings } from '@/api/build-settings'
import type { FakeBridge } from '@/testing/fake-bridge'
import { type FakeService, json } from '@/testing/fake-service'
import { freshInterface } from '@/testing/fresh-interface'
import { AUTH_STORAGE_KEY, useAuthStore } from './auth-store'
import { useVaultStore } from './vault-store'

const UNREACHABLE = `Cannot reach the Kovra service at ${buildSettings.backendUrl}.`
const ANN = { id: 'ann', name: 'Ann', email: 'ann@example.com' }
const BOB = { id: 'bob', name: 'Bob', email: 'bob@example.com' }
const tokens = (accessToken: string, refreshToken: string, user: object | undefined = ANN, expiresIn = 3600) => ({
  accessToken,
  expiresIn,
  refreshToken,
  user,
})

const bodyOf = (request: { body?: unknown }) => JSON.parse(String(request.body)) as Record<string, unknown>

let bridge: FakeBridge
let service: FakeService

beforeEach(() => {
  ;({ bridge, service } = freshInterface())
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

async function exchange(answer = tokens('a1', 'r1')) {
  service.on('POST /auth/exchange', () => json(answer))
  const auth = useAuthStore()
  expect(await auth.exchangeLinkingCode('  abcd-1234-ef56 ')).toBe(true)
  return auth
}

async function openVault(userId = ANN.id) {
  const vault = useVaultStore()
  vault.setUserId(userId)
  await vault.initVault('pw')
  expect(vault.status).toBe('unlocked')
  return vault
}

/** A later start: the saved user's vault is open and holds the refresh token "r1". */
async function savedSession() {
  localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ user: ANN }))
  const vault = await openVault()
  await vault.saveRefreshToken('r1')
}

describe('web storage', () => {
  it('holds only {"user": …} under "auth", never a token', async () => {
    await exchange()
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!)).toEqual({ user: ANN })
    expect(Object.keys(localStorage)).toEqual([AUTH_STORAGE_KEY])
    expect(localStorage.getItem(AUTH_STORAGE_KEY)).not.toMatch(/a1|r1/)
  })

  it.each([
    ['a saved user', JSON.stringify({ user: ANN }), ANN],
    ['a saved null', JSON.stringify({ user: null }), null],
    ['text that is not JSON', '{user', null],
    ['a record that is no user', JSON.stringify({ user: { name: 'x' } }), null],
  ])('restores %s when the store is first made', (_, stored, expected) => {
    localStorage.setItem(AUTH_STORAGE_KEY, stored)
    const auth = useAuthStore()
    expect(auth.user).toEqual(expected)
    expect(auth.isAuthenticated).toBe(false)
  })
})

describe('exchangeLinkingCode', () => {
  it('sends the trimmed code and signs in', async () => {
    const auth = await exchange()
    expect(service.requests[0]?.body).toBe('{"code":"abcd-1234-ef56"}')
    expect(service.requests[0]?.headers.get('Content-Type')).toBe('application/json')
    expect([auth.isAuthenticated, auth.token, auth.user]).toEqual([true, 'a1', ANN])
  })

  it.each([
    ['a JSON body with error', () => json({ error: 'Code expired' }, 400), 'Code expired'],
    ['a JSON body without error', () => json({ message: 'no' }, 400), 'Server error: 400'],
    ['a body that is not JSON', () => new Response('<html>', { status: 502 }), 'HTTP 502'],
    [
      'a cut-off success body',
      () => new Response('{"accessToken":"SECRET-TOKEN'),
      'The service answered with a body that is not JSON',
    ],
    ['no answer, with a message', () => Promise.reject(new TypeError('Load failed')), UNREACHABLE],
    ['no answer, without a message', () => Promise.reject(new TypeError('')), UNREACHABLE],
  ])('refused with %s', async (_, answer, text) => {
    service.on('POST /auth/exchange', answer)
    const auth = useAuthStore()
    expect(await auth.exchangeLinkingCode('abcd-1234-ef56')).toBe(false)
    expect(auth.lastExchangeError).toBe(text)
    expect(auth.isAuthenticated).toBe(false)
    expect(vi.mocked(console.error).mock.calls.flat().map(String).join(' ')).not.toContain('SECRET')
  })

  it('before the vault exists keeps the refresh token in memory until the vault is open', async () => {
    const auth = await exchange()
    expect(bodyOf(service.requests[0]!)).not.toHaveProperty('devicePublicKey')
    await openVault()
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBeNull()
    await auth.persistPendingRefreshToken()
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r1')
  })

  // The session is bound to the device whose key it showed, so removing that device ends it.
  it("shows the open vault's device key, and once the vault opens after a sign-in, refreshes to show it", async () => {
    const auth = await exchange()
    const vault = await openVault()
    service.on('POST /auth/refresh', () => json(tokens('a2', 'r2')))
    await auth.persistPendingRefreshToken()
    expect(service.sent('POST /auth/refresh').map(bodyOf)).toEqual([
      { refreshToken: 'r1', devicePublicKey: vault.publicKey },
    ])
    expect([auth.token, bridge.storedRecord(ANN.id, 'refresh_token')]).toEqual(['a2', 'r2'])

    await auth.logout()
    await exchange(tokens('a3', 'r3'))
    expect(bodyOf(service.sent('POST /auth/exchange').at(-1)!)).toEqual({
      code: 'abcd-1234-ef56',
      devicePublicKey: vault.publicKey,
    })
    await auth.persistPendingRefreshToken()
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
  })

  it("with the user's vault open stores the refresh token at once", async () => {
    localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ user: ANN }))
    await openVault()
    await exchange()
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r1')
  })

  it('never writes into the open vault of another account', async () => {
    localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ user: ANN }))
    await openVault(ANN.id)
    const auth = await exchange(tokens('b1', 'rb1', BOB))
    await auth.persistPendingRefreshToken()
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBeNull()
  })
})

describe('token expiry', () => {
  it.each([
    [300_001, false],
    [300_000, true],
    [0, true],
  ])('with %i ms left the token counts as expired: %s', async (left, expired) => {
    vi.useFakeTimers({ now: 1_000_000 })
    const auth = await exchange()
    auth.tokenExpiresAt = Date.now() + left
    expect(auth.isTokenExpired()).toBe(expired)
  })

  it('follows the clock without any change to the store', async () => {
    vi.useFakeTimers({ now: 1_000_000 })
    const auth = await exchange(tokens('a1', 'r1', ANN, 600))
    expect(auth.isTokenExpired()).toBe(false)
    vi.advanceTimersByTime(300_000)
    expect(auth.isTokenExpired()).toBe(true)
  })
})

describe('refreshAccessToken', () => {
  it('shares one request between callers and stores the new refresh token in the vault', async () => {
    await savedSession()
    service.on('POST /auth/refresh', () => json(tokens('a2', 'r2', undefined)))
    const auth = useAuthStore()
    expect(await Promise.all([auth.refreshAccessToken(), auth.refreshAccessToken()])).toEqual([true, true])
    expect(service.sent('POST /auth/refresh').map(bodyOf)).toEqual([
      { refreshToken: 'r1', devicePublicKey: useVaultStore().publicKey },
    ])
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r2')
    expect([auth.token, auth.user]).toEqual(['a2', ANN])
    expect(await auth.refreshAccessToken()).toBe(true)
    expect(service.sent('POST /auth/refresh')).toHaveLength(2)
  })

  // The service has retired r1 once it answered: until the file holds r2, a crash would lose the session.
  it('completes only once the vault file holds the new refresh token', async () => {
    await savedSession()
    service.on('POST /auth/refresh', () => json(tokens('a2', 'r2', undefined)))
    const commands = (bridge as unknown as { commands: Record<string, (args: unknown) => unknown> }).commands
    const save = commands['plugin:vault|save']!
    let release = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    commands['plugin:vault|save'] = async (args) => {
      await held
      return save(args)
    }
    const auth = useAuthStore()
    const savesBefore = bridge.count('plugin:vault|save')
    let done = false
    const refreshed = auth.refreshAccessToken().finally(() => (done = true))
    await vi.waitFor(() => expect(bridge.count('plugin:vault|save')).toBe(savesBefore + 1))
    expect(done).toBe(false)
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r1')
    release()
    expect(await refreshed).toBe(true)
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r2')
  })

  it.each([null, undefined])(
    'accepts an answer whose user is %s, keeping the held user and the new refresh token',
    async (user) => {
      await savedSession()
      service.on('POST /auth/refresh', () => json({ ...tokens('a2', 'r2'), user }))
      const auth = useAuthStore()
      expect(await auth.tryRestoreSession()).toBe(true)
      expect([auth.token, auth.user, auth.isAuthenticated]).toEqual(['a2', ANN, true])
      expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r2')
    },
  )

  it('refused by the service clears the session and the stored refresh token', async () => {
    await savedSession()
    service.on('POST /auth/refresh', () => json({ error: 'revoked' }, 401))
    const auth = useAuthStore()
    expect(await auth.tryRestoreSession()).toBe(false)
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('')
    expect(await auth.tryRestoreSession()).toBe(false)
    expect(service.sent('POST /auth/refresh')).toHaveLength(1)
  })

  it('without an answer leaves the stored refresh token in place, and says why the restore failed', async () => {
    await savedSession()
    const auth = useAuthStore()
    expect(await auth.tryRestoreSession()).toBe(false)
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r1')
    expect(auth.restoreFailure).toBe(UNREACHABLE)

    service.on('POST /auth/refresh', () => json({ error: 'revoked' }, 401))
    expect(await auth.tryRestoreSession()).toBe(false)
    // A refused session needs a new sign-in: there is nothing to try again.
    expect(auth.restoreFailure).toBeNull()
  })

  it('keeps a new refresh token whose vault write failed and uses it next, not the spent one', async () => {
    await savedSession()
    let issued = 1
    service.on('POST /auth/refresh', (request) =>
      bodyOf(request).refreshToken === `r${issued}`
        ? json(tokens(`a${++issued}`, `r${issued}`))
        : json({ error: 'token reused' }, 401),
    )
    const auth = useAuthStore()
    bridge.failing.set('plugin:vault|save_store_record', 'vault busy')
    expect(await auth.refreshAccessToken()).toBe(true)
    expect(auth.isAuthenticated).toBe(true)

    bridge.failing.delete('plugin:vault|save_store_record')
    expect(await auth.refreshAccessToken()).toBe(true)
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('r3')
  })
})

describe('signing out', () => {
  it.each(['logout', 'clearAuth'] as const)(
    '%s drops a pending refresh token, so the session cannot come back',
    async (action) => {
      const auth = await exchange()
      service.on('POST /auth/logout', () => json({}))
      service.on('POST /auth/refresh', () => json(tokens('a2', 'r2')))
      await auth[action]()
      await openVault()
      await auth.persistPendingRefreshToken()
      expect(await auth.tryRestoreSession()).toBe(false)
      expect(service.sent('POST /auth/refresh')).toEqual([])
    },
  )

  it.each(['logout', 'clearAuth'] as const)('%s wins over a refresh that answers after it', async (action) => {
    await savedSession()
    let answer!: (response: Response) => void
    service.on('POST /auth/refresh', () => new Promise((resolve) => (answer = resolve)))
    service.on('POST /auth/logout', () => json({}))
    const auth = useAuthStore()
    const refreshing = auth.tryRestoreSession()
    await vi.waitUntil(() => service.sent('POST /auth/refresh').length === 1)
    await auth[action]()
    answer(json(tokens('a2', 'r2')))
    expect(await refreshing).toBe(false)
    expect([auth.isAuthenticated, auth.accessToken]).toEqual([false, null])
    expect(bridge.storedRecord(ANN.id, 'refresh_token')).toBe('')
  })

  it('logout tells the service, ignores a failure to reach it, and keeps the user', async () => {
    const auth = await exchange()
    await auth.logout()
    expect(service.sent('POST /auth/logout')[0]?.headers.get('Authorization')).toBe('Bearer a1')
    expect(console.error).toHaveBeenCalledWith('Failed to logout on backend', UNREACHABLE)
    expect([auth.isAuthenticated, auth.accessToken, auth.tokenExpiresAt, auth.user]).toEqual([false, null, null, ANN])
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!)).toEqual({ user: ANN })
  })
})

describe('fetchUser and the master key version', () => {
  const me =
    (version?: string, status = 200) =>
    () =>
      json({ ...ANN, name: 'Ann B' }, status, version === undefined ? {} : { 'X-Master-Key-Version': version })

  it('calls the registered callback once when the version rises, and only records the first one seen', async () => {
    const auth = await exchange()
    const changed = vi.fn()
    auth.setOnMasterKeyVersionChange(changed)
    for (const [version, calls] of [
      ['2', 0],
      ['3', 1],
      ['3', 1],
      ['1', 1],
      ['x', 1],
      [undefined, 1],
    ] as const) {
      service.on('GET /me', me(version))
      await auth.fetchUser()
      expect(changed).toHaveBeenCalledTimes(calls)
    }
    expect(auth.knownMasterKeyVersion).toBe(1)
    expect(auth.masterKeyVersionMismatch).toBe(true)
    expect(auth.user?.name).toBe('Ann B')
    auth.clearMasterKeyVersionMismatch()
    expect(auth.masterKeyVersionMismatch).toBe(false)
  })

  it('clears the session on a 401 and ignores other failures', async () => {
    const auth = await exchange()
    service.on('GET /me', me(undefined, 500))
    await auth.fetchUser()
    expect(auth.isAuthenticated).toBe(true)
    service.on('GET /me', me(undefined, 401))
    await auth.fetchUser()
    expect([auth.isAuthenticated, auth.user]).toEqual([false, ANN])
  })
})

describe('master key calls', () => {
  it('setMasterPublicKey publishes the key and records it on the user; a failure is only logged', async () => {
    const auth = await exchange()
    service.on('PUT /me/public-key', () => json({ publicKey: 'PK' }))
    await auth.setMasterPublicKey('PK')
    expect(service.requests.at(-1)?.body).toBe('{"publicKey":"PK"}')
    expect(auth.user?.publicKey).toBe('PK')
    service.on('PUT /me/public-key', () => json({}, 500))
    await expect(auth.setMasterPublicKey('PK2')).resolves.toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('Failed to set master public key', 'Failed to update public key')
  })

  it('rotateMasterKey records the new key and version', async () => {
    const auth = await exchange()
    service.on('POST /me/rotate-master-key', () => json({ publicKey: 'PK2', masterKeyVersion: 4 }))
    expect(
      await auth.rotateMasterKey({ newPublicKey: 'PK2', identityKeys: {}, teamKeys: {}, organizationKeys: [] }),
    ).toBe(true)
    expect([auth.user?.publicKey, auth.user?.masterKeyVersion, auth.knownMasterKeyVersion]).toEqual(['PK2', 4, 4])
  })

  it.each([
    ["the body's error", () => json({ error: 'Stale devices' }, 409), 'Stale devices'],
    [
      'the status text for a body that is not JSON',
      () => new Response('x', { status: 502, statusText: 'Bad Gateway' }),
      'Bad Gateway',
    ],
    ['the fixed text otherwise', () => json({}, 500), 'Failed to rotate master key'],
  ])('rotateMasterKey raises %s', async (_, answer, text) => {
    const auth = await exchange()
    service.on('POST /me/rotate-master-key', answer)
    await expect(
      auth.rotateMasterKey({ newPublicKey: 'PK2', identityKeys: {}, teamKeys: {}, organizationKeys: [] }),
    ).rejects.toThrow(text)
  })

  it('rotateMasterKey without a session raises "Not authenticated"', async () => {
    await expect(
      useAuthStore().rotateMasterKey({ newPublicKey: 'P', identityKeys: {}, teamKeys: {}, organizationKeys: [] }),
    ).rejects.toThrow('Not authenticated')
  })
})

it("login opens the service's sign-in page through the opener", async () => {
  await useAuthStore().login()
  expect(bridge.calls).toEqual([
    { command: 'plugin:opener|open_url', args: { url: 'http://localhost:8080/auth/login?app=kovra' } },
  ])
})
