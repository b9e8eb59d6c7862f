import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { type FakeService, json } from '@/testing/fake-service'
import { freshInterface, signInWithCode, tokenAnswer } from '@/testing/fresh-interface'
import { notify } from '@/ui/toaster/notify'
import { OrganizationService } from './organization-service'
import { ProjectService } from './project-service'
import { RotationService } from './rotation-service'
import { TeamService } from './team-service'

vi.mock('@/ui/toaster/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }))

let service: FakeService

beforeEach(async () => {
  ;({ service } = freshInterface())
  vi.mocked(notify.error).mockClear()
  await signInWithCode(service)
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('rotation votes read their own failures, without a toast', () => {
  const calls = [
    [
      'initiateRotation',
      'POST /projects/p1/rotation',
      () => RotationService.initiateRotation('p1', { teamEncryptedKeys: [], reEncryptedConfigItems: [] }),
      'Failed to initiate rotation',
    ],
    [
      'approveRotation',
      'POST /projects/p1/rotation/r1/approve',
      () => RotationService.approveRotation('p1', 'r1', true),
      'Failed to approve rotation',
    ],
    [
      'rejectRotation',
      'POST /projects/p1/rotation/r1/reject',
      () => RotationService.rejectRotation('p1', 'r1'),
      'Failed to reject rotation',
    ],
  ] as const

  it.each(calls)("%s raises the body's error, else its own text", async (_, route, call, fallback) => {
    service.on(route, () => json({ error: 'Not an admin' }, 403))
    await expect(call()).rejects.toThrow(new Error('Not an admin'))
    service.on(route, () => json({ message: 'ignored' }, 500))
    await expect(call()).rejects.toThrow(new Error(fallback))
    service.on(route, () => new Response('<html>', { status: 500 }))
    await expect(call()).rejects.toThrow(SyntaxError)
    expect(notify.error).not.toHaveBeenCalled()
  })

  it('still retries once after a 401', async () => {
    service.on('POST /auth/refresh', () => json(tokenAnswer('a2', 'r2')))
    service.on('POST /projects/p1/rotation/r1/approve', (r) =>
      r.headers.get('Authorization') === 'Bearer a2' ? json({ committed: true }) : json({}, 401),
    )
    expect(await RotationService.approveRotation('p1', 'r1', true)).toEqual({ committed: true })
    expect(service.sent('POST /projects/p1/rotation/r1/approve').map((r) => r.body)).toEqual([
      '{"verifiedDecryption":true}',
      '{"verifiedDecryption":true}',
    ])
  })

  it('a rejection without a comment sends an empty object', async () => {
    service.on('POST /projects/p1/rotation/r1/reject', () => new Response(null, { status: 204 }))
    await RotationService.rejectRotation('p1', 'r1')
    await RotationService.rejectRotation('p1', 'r1', 'Values differ')
    expect(service.requests.map((r) => r.body)).toEqual(['{}', '{"comment":"Values differ"}'])
  })
})

describe('reshaped answers', () => {
  it('missing pending rotations read as none, not as a failure', async () => {
    service.on('GET /pending-rotations', () => json({}))
    service.on('GET /projects/p1/rotation', () => json({ staleRotationExists: true }))
    expect(await RotationService.getUserPendingRotations()).toEqual([])
    expect(await RotationService.getPendingRotation('p1')).toEqual({ pending: null, staleRotationExists: true })
    for (const pending of [null, '', {}]) {
      service.on('GET /projects/p1/rotation', () => json({ pending }))
      expect(await RotationService.getPendingRotation('p1')).toEqual({ pending: null })
    }
  })

  it('an organization is flattened with the role and sealed key laid over its own fields', async () => {
    service.on('GET /organizations/o1', () =>
      json({ organization: { id: 'o1', name: 'Acme', role: 'member' }, role: 'owner', encryptedOrganizationKey: 'SK' }),
    )
    expect(await OrganizationService.getOrganization('o1')).toEqual({
      id: 'o1',
      name: 'Acme',
      role: 'owner',
      encryptedOrganizationKey: 'SK',
    })
  })
})

describe('paths and queries', () => {
  it('form-encodes the search address but sends an organization id as it is', async () => {
    service.on('GET /users/search?email=a%2Bb%40x.io', () => json({ id: 'u2', name: 'B', email: 'a+b@x.io' }))
    service.on('GET /teams?organizationId=o 1&x', () => json([]))
    expect((await OrganizationService.searchUserByEmail('a+b@x.io')).id).toBe('u2')
    expect(await TeamService.getTeams('o 1&x')).toEqual([])
  })

  it("uploads a file as a multipart form with the parts in the service's order", async () => {
    service.on('POST /projects/p1/files', () => json({}))
    await ProjectService.uploadFile('p1', {
      file: new Blob([new Uint8Array([1, 2, 3])]),
      name: 'notes.txt',
      encryptedFek: 'EV',
      checksum: 'abc',
      mimeType: 'text/plain',
      originalSize: 1024,
    })
    const form = service.requests[0]?.body as FormData
    expect([...form.keys()]).toEqual(['file', 'name', 'encryptedFek', 'checksum', 'mimeType', 'originalSize'])
    expect((form.get('file') as File).name).toBe('blob')
    expect(form.get('originalSize')).toBe('1024')
  })
})
