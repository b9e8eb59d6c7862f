import { defineStore } from 'pinia'
import { GoogleSecretManagerClient, GoogleTokenRefused, type SecretValue } from '@/google/secret-manager-client'
import { parseServiceAccountKey } from '@/google/service-account-key'

// Counted from before the token request, and shorter than Google's hour, so a token never lapses mid-use.
const TOKEN_USE_MS = 3300 * 1000

interface CachedToken {
  token: string
  stopsAt: number
}

/**
 * Access tokens and secret lists per stored Secret Manager configuration, for this page only.
 * The tokens stay out of the store's state, so nothing that inspects or persists state sees them.
 */
export const useSecretManagerStore = defineStore('secret-manager', () => {
  const tokens = new Map<string, CachedToken>()
  const lists = new Map<string, string[]>()

  async function getAccessToken(configId: string, credentials: string): Promise<string> {
    return (await tokenFor(configId, credentials)).token
  }

  /** The cached token while it is in use, else a new one; `cached` says which. */
  async function tokenFor(configId: string, credentials: string): Promise<{ token: string; cached: boolean }> {
    const now = Date.now()
    const held = tokens.get(configId)
    if (held && held.stopsAt > now) return { token: held.token, cached: true }
    const token = await GoogleSecretManagerClient.getAccessToken(parseServiceAccountKey(credentials))
    tokens.set(configId, { token, stopsAt: now + TOKEN_USE_MS })
    return { token, cached: false }
  }

  /**
   * Runs one Google call with the configuration's token. Google may refuse a cached token long before its
   * time is up (a revoked key, a token withdrawn): that token is dropped and the call made once more with a
   * new one, rather than failing every use of the configuration until the cache lets go of it.
   */
  async function withToken<T>(configId: string, credentials: string, call: (token: string) => Promise<T>): Promise<T> {
    const { token, cached } = await tokenFor(configId, credentials)
    try {
      return await call(token)
    } catch (failure) {
      if (!(failure instanceof GoogleTokenRefused)) throw failure
      if (tokens.get(configId)?.token === token) tokens.delete(configId)
      if (!cached) throw failure
      return call((await tokenFor(configId, credentials)).token)
    }
  }

  async function listSecrets(configId: string, credentials: string, force = false): Promise<string[]> {
    const cached = lists.get(configId)
    if (cached && !force) return [...cached]
    const { project_id } = parseServiceAccountKey(credentials)
    const names = await withToken(configId, credentials, (token) =>
      GoogleSecretManagerClient.listSecretsWithToken(token, project_id),
    )
    lists.set(configId, names)
    return [...names]
  }

  async function getSecretValue(
    configId: string,
    credentials: string,
    secretName: string,
    version = 'latest',
  ): Promise<SecretValue> {
    const { project_id } = parseServiceAccountKey(credentials)
    return withToken(configId, credentials, (token) =>
      GoogleSecretManagerClient.getSecretValueWithToken(token, project_id, secretName, version),
    )
  }

  async function testConnection(configId: string, credentials: string): Promise<boolean> {
    const { project_id } = parseServiceAccountKey(credentials)
    try {
      return await withToken(configId, credentials, (token) =>
        GoogleSecretManagerClient.probeWithToken(token, project_id),
      )
    } catch (failure) {
      // Even a new token refused: the key no longer works, which is what the check is for.
      if (failure instanceof GoogleTokenRefused) return false
      throw failure
    }
  }

  function clearCache(configId?: string) {
    if (configId === undefined) {
      tokens.clear()
      lists.clear()
      return
    }
    tokens.delete(configId)
    lists.delete(configId)
  }

  return { getAccessToken, listSecrets, getSecretValue, testConnection, clearCache }
})
