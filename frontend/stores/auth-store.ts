// The "auth" store: the session, sign-in with a linking code, token refresh, sign-out.
import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { answerField } from '@/api/api-error'
import { serviceFetch } from '@/api/service-fetch'
import { NoAnswerError } from '@/api/timed-fetch'
import { provideSession } from '@/api/session'
import type { RotateMasterKeyBody } from '@/api/auth-api'
import type { User } from '@/api/records'
import { buildSettings } from '@/api/build-settings'
import { failureText } from '@/ui/failure-text'
import { openUrl } from '@/platform/opener'
import { readSavedUser } from './saved-user'
import type { TokenAnswer } from '@/api/session-answers'
import { useVaultStore } from './vault-store'

export const AUTH_STORAGE_KEY = 'auth'
/** The access token counts as expired this long before its expiry, so a call never races it. */
export const TOKEN_EXPIRY_MARGIN_MS = 300_000

/** The saved user, or null when storage holds nothing usable. */
function readPersistedUser(): User | null {
  try {
    return readSavedUser(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? 'null'))
  } catch {
    return null
  }
}

// The answers' schemas and the master-key calls come with the schema library, which the first screen does without.
const sessionAnswers = () => import('@/api/session-answers')
const authApi = async () => (await import('@/api/auth-api')).AuthApi

const url = (path: string) => buildSettings.backendUrl + path
/** The service's sign-in page, which ends by showing the linking code. */
export const signInAddress = () => url('/auth/login?app=kovra')
const bearer = (token: string) => ({ Authorization: `Bearer ${token}` })

/** A token answer's body; the parser's own message could quote the tokens, so it is not passed on. */
async function tokenAnswerBody(answer: Response): Promise<unknown> {
  try {
    return await answer.json()
  } catch {
    throw new Error('The service answered with a body that is not JSON')
  }
}

function postJson(path: string, body: unknown): Promise<Response> {
  return serviceFetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
}

export const useAuthStore = defineStore('auth', () => {
  const vault = useVaultStore()

  const user = ref<User | null>(readPersistedUser())
  const accessToken = ref<string | null>(null)
  const tokenExpiresAt = ref<number | null>(null)
  const lastExchangeError = ref<string | null>(null)
  const knownMasterKeyVersion = ref<number | null>(null)
  const masterKeyVersionMismatch = ref(false)
  // Why the last restore failed while the stored session stayed valid (the service did not answer), for sign-in.
  const restoreFailure = ref<string | null>(null)

  // Never in web storage: a refresh token that arrived while this user's vault was not open.
  let pendingRefreshToken: string | null = null
  let refreshInFlight: Promise<boolean> | null = null
  // The text of a refresh that got no answer; the session it tried stays as it was.
  let refreshUnanswered: string | null = null
  // Counts sign-outs, so that a refresh answering after one is discarded rather than bringing the session back.
  let signOuts = 0
  let onMasterKeyVersionChange: (() => void) | null = null
  // The device key shown with the tokens now held: the service binds the session to that key's device, so that
  // removing the device ends the session however it began.
  let shownDeviceKey = ''

  watch(user, (value) => localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ user: value })), {
    deep: true,
    flush: 'sync',
  })

  const token = computed(() => accessToken.value)
  const isAuthenticated = computed(() => !!accessToken.value && !!user.value)

  /** A function, not a cached value: it depends on the clock. */
  function isTokenExpired(): boolean {
    return tokenExpiresAt.value === null || Date.now() >= tokenExpiresAt.value - TOKEN_EXPIRY_MARGIN_MS
  }

  /** The open vault, only when it belongs to the signed-in user: one account never touches another's vault. */
  function usersVaultIsOpen(): boolean {
    return vault.status === 'unlocked' && !!user.value && vault.userId === user.value.id
  }

  function acceptTokens(answer: TokenAnswer) {
    accessToken.value = answer.accessToken
    tokenExpiresAt.value = Date.now() + answer.expiresIn * 1000
  }

  /**
   * The old refresh token is spent once the service answered, so the new one is held in memory until the vault
   * has it; a failed vault write leaves it pending rather than losing the session.
   */
  async function keepRefreshToken(refreshToken: string) {
    pendingRefreshToken = refreshToken
    await storePendingRefreshToken()
  }

  /** The open vault's device key, which a sign-in or refresh shows the service. */
  function deviceKey(): string {
    return vault.status === 'unlocked' ? vault.publicKey : ''
  }

  function withDeviceKey<T extends object>(body: T, key: string): T & { devicePublicKey?: string } {
    return key ? { ...body, devicePublicKey: key } : body
  }

  /**
   * A sign-in made before the vault was open showed no device key: the first refresh after the unlock shows it
   * and stores its new token in the vault.
   */
  async function persistPendingRefreshToken() {
    if (pendingRefreshToken && usersVaultIsOpen() && deviceKey() && shownDeviceKey !== deviceKey()) {
      if (await refreshAccessToken()) return
    }
    await storePendingRefreshToken()
  }

  async function storePendingRefreshToken() {
    const pending = pendingRefreshToken
    if (!pending || !usersVaultIsOpen()) return
    try {
      await vault.saveRefreshToken(pending)
      if (pendingRefreshToken === pending) pendingRefreshToken = null
    } catch (failure) {
      console.error('Failed to persist refresh token to vault', failureText(failure))
    }
  }

  async function storedRefreshToken(): Promise<string | null> {
    if (!usersVaultIsOpen()) return null
    return (await vault.getRefreshToken()) || null
  }

  async function login() {
    await openUrl(signInAddress())
  }

  async function exchangeLinkingCode(code: string): Promise<boolean> {
    lastExchangeError.value = null
    try {
      const key = deviceKey()
      const answer = await postJson('/auth/exchange', withDeviceKey({ code: code.trim() }, key))
      if (!answer.ok) {
        const failure: unknown = await answer.json().catch(() => ({ error: `HTTP ${answer.status}` }))
        console.error('Exchange failed:', failure)
        lastExchangeError.value = answerField(failure, 'error') ?? `Server error: ${answer.status}`
        return false
      }
      const body = await tokenAnswerBody(answer)
      const session = (await sessionAnswers()).exchangeAnswerSchema.parse(body)
      acceptTokens(session)
      shownDeviceKey = key
      user.value = session.user
      await keepRefreshToken(session.refreshToken)
      return true
    } catch (failure) {
      console.error('Failed to exchange linking code', failureText(failure))
      lastExchangeError.value = failureText(failure, 'Network error - could not reach server')
      return false
    }
  }

  async function runRefresh(): Promise<boolean> {
    refreshUnanswered = null
    const signOutsAtStart = signOuts
    const signedOutMeanwhile = () => signOuts !== signOutsAtStart
    try {
      // A pending token is always the newest one: the vault may still hold its spent predecessor.
      const refreshToken = pendingRefreshToken || (await storedRefreshToken())
      if (!refreshToken) {
        console.error('No refresh token available')
        return false
      }
      const key = deviceKey()
      const answer = await postJson('/auth/refresh', withDeviceKey({ refreshToken }, key))
      if (signedOutMeanwhile()) return false
      if (!answer.ok) {
        console.error('Refresh token invalid')
        await clearAuth()
        return false
      }
      const body = await tokenAnswerBody(answer)
      const session = (await sessionAnswers()).refreshAnswerSchema.parse(body)
      if (signedOutMeanwhile()) return false
      acceptTokens(session)
      shownDeviceKey = key
      if (session.user) user.value = session.user
      await keepRefreshToken(session.refreshToken)
      return true
    } catch (failure) {
      console.error('Failed to refresh token', failureText(failure))
      if (failure instanceof NoAnswerError) refreshUnanswered = failure.message
      return false
    }
  }

  /** One refresh at a time; every caller that needs one while it runs shares its result. */
  function refreshAccessToken(): Promise<boolean> {
    refreshInFlight ??= runRefresh().finally(() => {
      refreshInFlight = null
    })
    return refreshInFlight
  }

  async function getValidToken(): Promise<string | null> {
    if (!accessToken.value) return null
    if (isTokenExpired() && !(await refreshAccessToken())) return null
    return accessToken.value
  }

  async function tryRestoreSession(): Promise<boolean> {
    restoreFailure.value = null
    if (!pendingRefreshToken && !(await storedRefreshToken())) return false
    const restored = await refreshAccessToken()
    if (!restored) restoreFailure.value = refreshUnanswered
    return restored
  }

  async function clearAuth() {
    signOuts += 1
    accessToken.value = null
    tokenExpiresAt.value = null
    pendingRefreshToken = null
    if (usersVaultIsOpen()) await vault.clearRefreshToken()
  }

  async function logout() {
    signOuts += 1
    if (accessToken.value) {
      try {
        await serviceFetch('/auth/logout', { method: 'POST', headers: bearer(accessToken.value) })
      } catch (failure) {
        console.error('Failed to logout on backend', failureText(failure))
      }
    }
    await clearAuth()
  }

  function checkMasterKeyVersion(answer: Response) {
    const header = answer.headers.get('X-Master-Key-Version')
    if (header === null) return
    const version = Number.parseInt(header, 10)
    if (Number.isNaN(version)) return
    if (knownMasterKeyVersion.value !== null && version > knownMasterKeyVersion.value) {
      masterKeyVersionMismatch.value = true
      onMasterKeyVersionChange?.()
    }
    knownMasterKeyVersion.value = version
  }

  async function fetchUser() {
    const validToken = await getValidToken()
    if (!validToken) return
    try {
      const answer = await serviceFetch('/me', { headers: bearer(validToken) })
      if (answer.ok) {
        checkMasterKeyVersion(answer)
        const body: unknown = await answer.json()
        user.value = (await sessionAnswers()).userSchema.parse(body)
      } else if (answer.status === 401) {
        await clearAuth()
      }
    } catch (failure) {
      console.error('Failed to fetch user', failureText(failure))
    }
  }

  function setOnMasterKeyVersionChange(callback: (() => void) | null) {
    onMasterKeyVersionChange = callback
  }

  function clearMasterKeyVersionMismatch() {
    masterKeyVersionMismatch.value = false
  }

  async function setMasterPublicKey(publicKey: string) {
    const validToken = await getValidToken()
    if (!validToken) return
    try {
      const answer = await (await authApi()).updatePublicKey(validToken, { publicKey })
      if (user.value) user.value = { ...user.value, publicKey: answer.publicKey }
    } catch (failure) {
      console.error('Failed to set master public key', failureText(failure))
    }
  }

  async function rotateMasterKey(body: RotateMasterKeyBody): Promise<true> {
    const validToken = await getValidToken()
    if (!validToken) throw new Error('Not authenticated')
    try {
      const answer = await (await authApi()).rotateMasterKey(validToken, body)
      if (user.value) {
        user.value = { ...user.value, publicKey: answer.publicKey, masterKeyVersion: answer.masterKeyVersion }
      }
      knownMasterKeyVersion.value = answer.masterKeyVersion
      masterKeyVersionMismatch.value = false
      return true
    } catch (failure) {
      console.error('Failed to rotate master key', failureText(failure))
      throw failure
    }
  }

  return {
    user,
    accessToken,
    tokenExpiresAt,
    lastExchangeError,
    knownMasterKeyVersion,
    masterKeyVersionMismatch,
    restoreFailure,
    token,
    isAuthenticated,
    isTokenExpired,
    login,
    exchangeLinkingCode,
    refreshAccessToken,
    getValidToken,
    tryRestoreSession,
    persistPendingRefreshToken,
    clearAuth,
    logout,
    fetchUser,
    checkMasterKeyVersion,
    setOnMasterKeyVersionChange,
    clearMasterKeyVersionMismatch,
    setMasterPublicKey,
    rotateMasterKey,
  }
})

provideSession(() => useAuthStore())
