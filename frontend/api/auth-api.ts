// The master key calls of the signed-in user: publishing its public key and rotating it.
import { z } from 'zod/mini'
import { answerField } from './api-error'
import { serviceFetch } from './service-fetch'
import type { KeyText, SealedKey } from './records'

export interface RotateMasterKeyBody {
  newPublicKey: KeyText
  /** Device id to the new master key sealed to that device's public key. */
  identityKeys: Record<string, SealedKey>
  /** Team id to that team's key sealed to the new master public key. */
  teamKeys: Record<string, SealedKey>
  /** Every organization key the user holds, sealed to the new master public key; the service refuses a gap. */
  organizationKeys: Array<{ organizationId: string; encryptedOrganizationKey: SealedKey }>
}

const publicKeyResultSchema = z.object({ publicKey: z.string() })
const rotateResultSchema = z.object({ publicKey: z.string(), masterKeyVersion: z.int() })
export type RotateMasterKeyResult = z.output<typeof rotateResultSchema>

function send(path: string, method: string, token: string, body: unknown): Promise<Response> {
  return serviceFetch(path, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
}

/** The master-key calls; they report their own failures, without the error toast. */
export class AuthApi {
  private constructor() {}

  static async updatePublicKey(token: string, body: { publicKey: KeyText }) {
    const answer = await send('/me/public-key', 'PUT', token, body)
    if (!answer.ok) throw new Error('Failed to update public key')
    return publicKeyResultSchema.parse(await answer.json())
  }

  static async rotateMasterKey(token: string, body: RotateMasterKeyBody): Promise<RotateMasterKeyResult> {
    const answer = await send('/me/rotate-master-key', 'POST', token, body)
    if (answer.ok) return rotateResultSchema.parse(await answer.json())
    let failure: unknown
    try {
      failure = await answer.json()
    } catch {
      throw new Error(answer.statusText || 'Failed to rotate master key')
    }
    throw new Error(answerField(failure, 'error') ?? 'Failed to rotate master key')
  }
}
