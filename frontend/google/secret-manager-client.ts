// Google's OAuth 2.0 JWT bearer grant (RFC 7523) and the Secret Manager v1 REST API, called straight
// from the web view. Nothing is kept between calls; the "secret-manager" store does the caching.
import { buildSettings } from '@/api/build-settings'
import { base64ToBytes, bytesToBase64 } from '@/platform/bytes'
import { fetchWithin, NoAnswerError } from '@/api/timed-fetch'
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
  return [buildSettings.secretManagerApiBase, 'v1', 'projects', projectId, 'secrets', ...rest]
    .map((part, index) => (index === 0 ? part : encodeURIComponent(part)))
    .join('/')
}

const bearer = (accessToken: string) => ({ Authorization: `Bearer ${accessToken}` })

const lastPathPart = (name: string) => name.slice(name.lastIndexOf('/') + 1)

const UNREADABLE = 'Google Secret Manager sent an answer that this app cannot read.'
// However many secrets a project holds, this many pages of a hundred is more than any listing needs.
const MAX_LIST_PAGES = 1000

/** A Google request that got no whole answer within the time limit. */
function googleFetch(url: string, init: RequestInit = {}): Promise<Response> {
  return fetchWithin(url, init, { late: (seconds) => `Google Secret Manager did not answer within ${seconds} s.` })
}

/** Google refused the access token itself (revoked or expired), not what it was asked for. */
export class GoogleTokenRefused extends Error {}

/**
 * What a refusal says, from Google's own error shapes ({error: {message}} from the API, {error,
 * error_description} from the token endpoint); an answer in neither shape is quoted only when it is no JSON.
 */
function refusalText(response: Response, body: string): string {
  let answer: unknown
  try {
    answer = JSON.parse(body)
  } catch {
    return body || `HTTP ${response.status} ${response.statusText}`.trim()
  }
  const error = isObject(answer) ? answer.error : undefined
  if (isObject(error) && typeof error.message === 'string' && error.message) return error.message
  if (isObject(answer) && typeof answer.error_description === 'string' && answer.error_description)
    return answer.error_description
  if (typeof error === 'string' && error) return error
  return `HTTP ${response.status} ${response.statusText}`.trim()
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The API's answer to a bearer token it does not take: 401, or 403 with the status UNAUTHENTICATED. */
function refusesToken(response: Response, body: string): boolean {
  if (response.status === 401) return true
  if (response.status !== 403) return false
  try {
    const answer: unknown = JSON.parse(body)
    return isObject(answer) && isObject(answer.error) && answer.error.status === 'UNAUTHENTICATED'
  } catch {
    return false
  }
}

/** A successful API answer's JSON; a refusal fails with the prefix and Google's own message. */
async function apiAnswer(response: Response, failurePrefix: string): Promise<unknown> {
  const body = await response.text()
  if (!response.ok) {
    const text = `${failurePrefix}: ${refusalText(response, body)}`
    throw refusesToken(response, body) ? new GoogleTokenRefused(text) : new Error(text)
  }
  try {
    return JSON.parse(body)
  } catch {
    throw new Error(`${failurePrefix}: ${UNREADABLE}`)
  }
}

interface SecretsPage {
  names: string[]
  nextPageToken: string
}

/** One listing page; anything but a list of objects with a text `name` is an answer this app cannot read. */
function readSecretsPage(answer: unknown): SecretsPage | undefined {
  if (!isObject(answer)) return undefined
  const { secrets = [], nextPageToken = '' } = answer
  if (!Array.isArray(secrets) || typeof nextPageToken !== 'string') return undefined
  const names: string[] = []
  for (const secret of secrets) {
    if (!isObject(secret) || typeof secret.name !== 'string' || secret.name === '') return undefined
    names.push(lastPathPart(secret.name))
  }
  return { names, nextPageToken }
}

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
      scope: buildSettings.googleCloudPlatformScope,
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
    const response = await googleFetch(key.token_uri, {
      method: 'POST',
      body: new URLSearchParams({ grant_type: JWT_BEARER_GRANT, assertion }),
    })
    const body = await response.text()
    if (!response.ok) throw new Error(`Failed to get access token: ${refusalText(response, body)}`)
    // A success without a token is no token: caching it would fail every call for an hour.
    let token: unknown
    try {
      token = (JSON.parse(body) as { access_token?: unknown }).access_token
    } catch {
      token = undefined
    }
    if (typeof token !== 'string' || token === '') throw new Error(`Failed to get access token: ${UNREADABLE}`)
    return token
  }

  static async listSecretsWithToken(accessToken: string, projectId: string): Promise<string[]> {
    const names: string[] = []
    // An answer that always names a further page would otherwise be followed for ever.
    const pageTokens = new Set<string>()
    let pageToken = ''
    for (let pages = 1; ; pages++) {
      const query = new URLSearchParams({ pageSize: LIST_PAGE_SIZE })
      if (pageToken) query.set('pageToken', pageToken)
      const response = await googleFetch(`${secretsPath(projectId)}?${query}`, { headers: bearer(accessToken) })
      const page = readSecretsPage(await apiAnswer(response, 'Failed to list secrets'))
      if (!page) throw new Error(`Failed to list secrets: ${UNREADABLE}`)
      names.push(...page.names)
      pageToken = page.nextPageToken
      if (!pageToken) break
      if (pageTokens.has(pageToken))
        throw new Error('Failed to list secrets: Google Secret Manager sent the same page token twice.')
      if (pages === MAX_LIST_PAGES)
        throw new Error(`Failed to list secrets: Google Secret Manager sent more than ${MAX_LIST_PAGES} pages.`)
      pageTokens.add(pageToken)
    }
    return names
  }

  static async listSecrets(credentials: string): Promise<string[]> {
    const key = parseServiceAccountKey(credentials)
    const accessToken = await GoogleSecretManagerClient.getAccessToken(key)
    return GoogleSecretManagerClient.listSecretsWithToken(accessToken, key.project_id)
  }

  /**
   * Whether the token may list the project's secrets; a token that Google refuses raises GoogleTokenRefused,
   * so that a caller holding a cached one can fetch another.
   */
  static async probeWithToken(accessToken: string, projectId: string): Promise<boolean> {
    const response = await googleFetch(`${secretsPath(projectId)}?pageSize=1`, { headers: bearer(accessToken) })
    if (response.ok) return true
    const body = await response.text()
    if (refusesToken(response, body))
      throw new GoogleTokenRefused(`Failed to list secrets: ${refusalText(response, body)}`)
    return false
  }

  // A check that ran out of time is no "no": it raises, so the one who asked can say who did not answer.
  static async testConnectionWithToken(accessToken: string, projectId: string): Promise<boolean> {
    try {
      return await GoogleSecretManagerClient.probeWithToken(accessToken, projectId)
    } catch (error) {
      if (error instanceof NoAnswerError) throw error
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
      if (error instanceof NoAnswerError) throw error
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
    const response = await googleFetch(`${secretsPath(projectId, secretName, 'versions', version)}:access`, {
      headers: bearer(accessToken),
    })
    const answer = await apiAnswer(response, 'Failed to fetch secret value')
    const unreadable = () => new Error(`Failed to fetch secret value: ${UNREADABLE}`)
    // Google leaves out the data of an empty secret, never the payload itself; data that is there must be base64.
    const payload = isObject(answer) ? answer.payload : undefined
    if (!isObject(answer) || !isObject(payload)) throw unreadable()
    const data = payload.data ?? ''
    if (typeof data !== 'string') throw unreadable()
    let bytes: Uint8Array
    try {
      bytes = base64ToBytes(data)
    } catch {
      throw unreadable()
    }
    // The WHATWG decoder drops a byte-order mark and replaces malformed bytes rather than failing.
    const value = new TextDecoder().decode(bytes)
    return { value, version: typeof answer.name === 'string' ? lastPathPart(answer.name) : '' }
  }

  static async getSecretValue(credentials: string, secretName: string, version = 'latest'): Promise<SecretValue> {
    const key = parseServiceAccountKey(credentials)
    const accessToken = await GoogleSecretManagerClient.getAccessToken(key)
    return GoogleSecretManagerClient.getSecretValueWithToken(accessToken, key.project_id, secretName, version)
  }
}
