import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from './api-error'
import { KeyRotatedError, underProjectKey } from './key-rotated'

const held = vi.hoisted(() => ({ keyVersion: 2 as number | undefined }))
vi.mock('./project-service', () => ({
  ProjectService: { getProject: vi.fn(async () => ({ keyVersion: held.keyVersion })) },
}))

describe('a write under the project key', () => {
  beforeEach(() => {
    held.keyVersion = 2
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
