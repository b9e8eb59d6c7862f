// The project key rotation endpoints: the pending one, starting, votes, cancelling, those awaiting the user.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import { answerField } from './api-error'
import { optional, pendingRotationSchema, rotationSchema, shownListOf, type EncryptedValue } from './records'

export interface InitiateRotationBody {
  teamEncryptedKeys: { teamId: string; encryptedProjectKey: EncryptedValue }[]
  reEncryptedConfigItems: { id: string; value: EncryptedValue }[]
  /** Left out when the project has no files. */
  reEncryptedFileFEKs?: { id: string; encryptedFek: EncryptedValue }[]
  /** Every Secret Manager credential under the new key; left out when the project has none. */
  reEncryptedSecretManagerKeys?: { id: string; encryptedKey: EncryptedValue }[]
}

const pendingStateSchema = z.object({
  pending: z.pipe(
    optional(rotationSchema),
    z.transform((pending) => pending ?? null),
  ),
  staleRotationExists: z.optional(z.boolean()),
})
export type PendingRotationState = z.output<typeof pendingStateSchema>

const initiateResultSchema = z.object({ committed: z.boolean(), requiredApprovals: z.int() })
export type InitiateRotationResult = z.output<typeof initiateResultSchema>

const approveResultSchema = z.object({ committed: z.boolean() })
export type ApproveRotationResult = z.output<typeof approveResultSchema>

const pendingRotationsSchema = z.object({ pendingRotations: z.optional(shownListOf(pendingRotationSchema)) })

/**
 * Starting and voting read their own failures: the caller shows the service's text in place, so there is no
 * toast. A failed answer whose body is not JSON fails with the parser's error.
 */
async function postRotation(path: string, body: unknown, fallback: string): Promise<Response> {
  const answer = await apiClient.fetch(path, { method: 'POST', body: JSON.stringify(body) })
  if (answer.ok) return answer
  throw new Error(answerField(await answer.json(), 'error') ?? fallback)
}

export class RotationService {
  private constructor() {}

  static async getPendingRotation(projectId: string): Promise<PendingRotationState> {
    return apiClient.get(`/projects/${projectId}/rotation`, pendingStateSchema)
  }

  static async initiateRotation(projectId: string, body: InitiateRotationBody): Promise<InitiateRotationResult> {
    const answer = await postRotation(`/projects/${projectId}/rotation`, body, 'Failed to initiate rotation')
    return initiateResultSchema.parse(await answer.json())
  }

  static async approveRotation(
    projectId: string,
    rotationId: string,
    verifiedDecryption = false,
  ): Promise<ApproveRotationResult> {
    const path = `/projects/${projectId}/rotation/${rotationId}/approve`
    const answer = await postRotation(path, { verifiedDecryption }, 'Failed to approve rotation')
    return approveResultSchema.parse(await answer.json())
  }

  static async rejectRotation(projectId: string, rotationId: string, comment?: string): Promise<void> {
    const path = `/projects/${projectId}/rotation/${rotationId}/reject`
    await postRotation(path, comment ? { comment } : {}, 'Failed to reject rotation')
  }

  static cancelRotation(projectId: string, rotationId: string) {
    return apiClient.delete(`/projects/${projectId}/rotation/${rotationId}`)
  }

  static async getUserPendingRotations() {
    const answer = await apiClient.get('/pending-rotations', pendingRotationsSchema)
    return answer.pendingRotations ?? []
  }
}
