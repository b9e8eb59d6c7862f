import { defineStore } from 'pinia'
import { GoogleSecretManagerClient, type SecretValue } from './secret-manager-client'
import { parseServiceAccountKey } from './service-account-key'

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
    const now = Date.now()
    const cached = tokens.get(configId)
    if (cached && cached.stopsAt > now) return cached.token
    const token = await GoogleSecretManagerClient.getAccessToken(parseServiceAccountKey(credentials))
    tokens.set(configId, { token, stopsAt: now + TOKEN_USE_MS })
    return token
  }

  async function listSecrets(configId: string, credentials: string, force = false): Promise<string[]> {
    const cached = lists.get(configId)
    if (cached && !force) return [...cached]
    const token = await getAccessToken(configId, credentials)
    const names = await GoogleSecretManagerClient.listSecretsWithToken(token, parseServiceAccountKey(credentials).project_id)
    lists.set(configId, names)
    return [...names]
  }

  async function getSecretValue(
    configId: string,
    credentials: string,
    secretName: string,
    version = 'latest',
  ): Promise<SecretValue> {
    const token = await getAccessToken(configId, credentials)
    const { project_id } = parseServiceAccountKey(credentials)
    return GoogleSecretManagerClient.getSecretValueWithToken(token, project_id, secretName, version)
  }

  async function testConnection(configId: string, credentials: string): Promise<boolean> {
    const token = await getAccessToken(configId, credentials)
    return GoogleSecretManagerClient.testConnectionWithToken(token, parseServiceAccountKey(credentials).project_id)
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
