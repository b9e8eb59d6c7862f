import { beforeEach, describe, expect, it } from 'vitest'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode } from '@/testing/fresh-interface'
import { ApiError } from './api-error'
import { KeyRotatedError, underProjectKey } from './key-rotated'

/** The project's key version as the service holds it; none from a service that keeps no versions. */
const held = { keyVersion: 2 as number | undefined }

describe('a write under the project key', () => {
  beforeEach(async () => {
    held.keyVersion = 2
    const { service } = freshInterface()
    await signInWithCode(service)
    service.on('GET /projects/p1', () =>
      json({
        id: 'p1',
        name: 'api',
        organizationId: 'o1',
        teamId: 't1',
        encryptedProjectKey: 'sealed',
        canEdit: true,
        ...(held.keyVersion !== undefined && { keyVersion: held.keyVersion }),
      }),
    )
  })

  const conflict = new ApiError('The team already has access to this project', 409)
  it.each([
    ['a 409 once the key version moved on', 1, conflict, 2, KeyRotatedError],
    ['a 409 under the current version (another contradiction)', 2, conflict, 2, conflict],
    ['a 409 from a service that keeps no versions', 1, conflict, undefined, conflict],
    ['another failure', 1, new ApiError('Forbidden', 403), 2, ApiError],
  ] as const)('passes on %s as it should', async (_case, used, failure, now, expected) => {
    held.keyVersion = now
    const refused = underProjectKey('p1', used, () => Promise.reject(failure))
    if (expected instanceof Error) await expect(refused).rejects.toBe(expected)
    else await expect(refused).rejects.toBeInstanceOf(expected)
  })
})
