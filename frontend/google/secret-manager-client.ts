// Google's OAuth 2.0 JWT bearer grant (RFC 7523) and the Secret Manager v1 REST API, called straight
// from the web view. Nothing is kept between calls; the "secret-manager" store does the caching.
import { config } from '@/config'
import { base64ToBytes, bytesToBase64 } from '@/crypto/bytes'
import { parseServiceAccountKey, type ServiceAccountKey } from './service-account-key'

export type SigningKey = Pick<ServiceAccountKey, 'private_key' | 'private_key_id' | 'client_email' | 'token_uri'>

export interface SecretValue {
  value: string
  /** The number of the version that was read, also when "latest" was asked for. */
  version: string
}

const PEM_BEGIN = '-----BEGIN PRIVATE KEY-----'
const PEM_END = '-----END PRIVATE KEY-----'
const JWT_LIFETIME_SECONDS = 3600
const JWT_BEARER_GRANT = 'urn:ietf:params:oauth:grant-type:jwt-bearer'
const LIST_PAGE_SIZE = '100'
const RS256 = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' } as const

const utf8 = new TextEncoder()

function base64Url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

const encodeJsonPart = (value: object) => base64Url(utf8.encode(JSON.stringify(value)))

/** The body of the PKCS#8 armour (RFC 7468); the error never quotes the key. */
function pkcs8Bytes(pem: string): Uint8Array<ArrayBuffer> {
  const begin = typeof pem === 'string' ? pem.indexOf(PEM_BEGIN) : -1
  const end = begin < 0 ? -1 : pem.indexOf(PEM_END, begin + PEM_BEGIN.length)
  if (end < 0) throw new Error('The private key is not an unencrypted PKCS#8 key in PEM form')
  return base64ToBytes(pem.slice(begin + PEM_BEGIN.length, end).replace(/\s+/g, ''))
}

/** Google project ids, secret ids and versions become one path segment each, whatever they hold. */
function secretsPath(projectId: string, ...rest: string[]): string {
  return [config.secretManagerApiBase, 'v1', 'projects', projectId, 'secrets', ...rest]
    .map((part, index) => (index === 0 ? part : encodeURIComponent(part)))
    .join('/')
}

const bearer = (accessToken: string) => ({ Authorization: `Bearer ${accessToken}` })

const lastPathPart = (name: unknown) => (typeof name === 'string' ? name.slice(name.lastIndexOf('/') + 1) : '')

export class GoogleSecretManagerClient {
  private constructor() {}

  static importPrivateKey(pem: string): Promise<CryptoKey> {
    return crypto.subtle.importKey('pkcs8', pkcs8Bytes(pem), RS256, false, ['sign'])
  }

  static async createJWT(key: SigningKey): Promise<string> {
    const signingKey = await GoogleSecretManagerClient.importPrivateKey(key.private_key)
    const iat = Math.floor(Date.now() / 1000)
    const header = { alg: 'RS256', typ: 'JWT', kid: key.private_key_id }
    const claims = {
      iss: key.client_email,
      scope: config.googleCloudPlatformScope,
      aud: key.token_uri,
      exp: iat + JWT_LIFETIME_SECONDS,
      iat,
    }
    const signingInput = `${encodeJsonPart(header)}.${encodeJsonPart(claims)}`
    const signature = await crypto.subtle.sign(RS256, signingKey, utf8.encode(signingInput))
    return `${signingInput}.${base64Url(new Uint8Array(signature))}`
  }

  static async getAccessToken(key: SigningKey): Promise<string> {
    const assertion = await GoogleSecretManagerClient.createJWT(key)
    const response = await fetch(key.token_uri, {
      method: 'POST',
      body: new URLSearchParams({ grant_type: JWT_BEARER_GRANT, assertion }),
    })
    const body = await response.text()
    if (!response.ok) throw new Error(`Failed to get access token: ${body}`)
    // A success without a token is no token: caching it would fail every call for an hour.
    let token: unknown
    try {
      token = (JSON.parse(body) as { access_token?: unknown }).access_token
    } catch {
      token = undefined
    }
    if (typeof token !== 'string' || token === '') throw new Error(`Failed to get access token: ${body}`)
    return token
  }

  static async listSecretsWithToken(accessToken: string, projectId: string): Promise<string[]> {
    const names: string[] = []
    let pageToken = ''
    do {
      const query = new URLSearchParams({ pageSize: LIST_PAGE_SIZE })
      if (pageToken) query.set('pageToken', pageToken)
      const response = await fetch(`${secretsPath(projectId)}?${query}`, { headers: bearer(accessToken) })
      if (!response.ok) throw new Error(`Failed to list secrets: ${await response.text()}`)
      const page = (await response.json()) as { secrets?: { name?: string }[]; nextPageToken?: string }
      for (const secret of page.secrets ?? []) names.push(lastPathPart(secret.name))
      pageToken = page.nextPageToken ?? ''
    } while (pageToken)
    return names
  }

  static async listSecrets(credentials: string): Promise<string[]> {
    const key = parseServiceAccountKey(credentials)
    const accessToken = await GoogleSecretManagerClient.getAccessToken(key)
    return GoogleSecretManagerClient.listSecretsWithToken(accessToken, key.project_id)
  }

  static async testConnectionWithToken(accessToken: string, projectId: string): Promise<boolean> {
    try {
      const response = await fetch(`${secretsPath(projectId)}?pageSize=1`, { headers: bearer(accessToken) })
      return response.ok
    } catch (error) {
      console.error('Secret Manager connection test failed', error)
      return false
    }
  }

  static async testConnection(credentials: string): Promise<boolean> {
    try {
      const key = parseServiceAccountKey(credentials)
      const accessToken = await GoogleSecretManagerClient.getAccessToken(key)
      return await GoogleSecretManagerClient.testConnectionWithToken(accessToken, key.project_id)
    } catch (error) {
      console.error('Secret Manager connection test failed', error)
      return false
    }
  }

  static async getSecretValueWithToken(
    accessToken: string,
    projectId: string,
    secretName: string,
    version = 'latest',
  ): Promise<SecretValue> {
    const response = await fetch(`${secretsPath(projectId, secretName, 'versions', version)}:access`, {
      headers: bearer(accessToken),
    })
    if (!response.ok) throw new Error(`Failed to fetch secret value: ${await response.text()}`)
    const answer = (await response.json()) as { name?: string; payload?: { data?: string } }
    // The WHATWG decoder drops a byte-order mark and replaces malformed bytes rather than failing.
    const value = new TextDecoder().decode(base64ToBytes(answer.payload?.data ?? ''))
    return { value, version: lastPathPart(answer.name) }
  }

  static async getSecretValue(credentials: string, secretName: string, version = 'latest'): Promise<SecretValue> {
    const key = parseServiceAccountKey(credentials)
    const accessToken = await GoogleSecretManagerClient.getAccessToken(key)
    return GoogleSecretManagerClient.getSecretValueWithToken(accessToken, key.project_id, secretName, version)
  }
}
