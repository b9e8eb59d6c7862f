import { describe, expect, it } from 'vitest'
import {
  configItemSchema,
  createConfigItem,
  deviceSchema,
  isDeviceApproved,
  parseJsonText,
  pendingRotationSchema,
  projectDetailSchema,
  projectSchema,
  reEncryptedConfigsSchema,
  userSchema,
  withoutSecretManagerLink,
} from './records'

const wireItem = {
  id: 'i1',
  projectId: 'p1',
  name: 'DB_URL',
  value: 'ENC',
  sensitive: true,
  position: 0,
  category: null,
  secretManagerName: 'db-url',
  secretManagerConfigId: 'sm1',
  secretManagerVersion: '3',
  secretManagerLastSyncAt: '2026-01-01T00:00:00Z',
  createdAt: '2026-01-01T00:00:00Z',
  creator: { name: 'Ann', email: 'ann@example.com' },
  serviceRevision: 7,
  audit: { by: 'x' },
}

describe('configuration items', () => {
  it('go back with every field they came with, and absent ones left out rather than null', () => {
    const sent = JSON.parse(JSON.stringify(configItemSchema.parse(wireItem)))
    const { category: _, ...withoutNull } = wireItem
    expect(sent).toEqual(withoutNull)
  })

  it('lose all four Google fields when unlinked', () => {
    const sent = JSON.stringify(withoutSecretManagerLink(configItemSchema.parse(wireItem)))
    expect(sent).not.toMatch(/secretManager/)
    expect(JSON.parse(sent)).toMatchObject({ id: 'i1', serviceRevision: 7 })
  })

  it('made here carry a v4 UUID and only the fields that are set', () => {
    const item = createConfigItem({
      projectId: 'p1',
      name: 'A',
      value: 'v',
      sensitive: false,
      position: 2,
      category: undefined,
    })
    expect(item.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(Object.keys(item).sort()).toEqual(['id', 'name', 'position', 'projectId', 'sensitive', 'value'])
  })
})

describe('other records', () => {
  it('drop fields the interface does not know', () => {
    expect(userSchema.parse({ id: 'u', name: 'N', email: 'e', isAdmin: true })).toEqual({
      id: 'u',
      name: 'N',
      email: 'e',
    })
  })

  it('read a missing project checksum as ""', () => {
    const listed = { id: 'p', name: 'P', organizationId: 'o', organizationName: 'O', updatedAt: 't' }
    expect(projectSchema.parse(listed).configChecksum).toBe('')
    expect(projectSchema.parse({ ...listed, configChecksum: null }).configChecksum).toBe('')
    const detail = { id: 'p', name: 'P', organizationId: 'o', teamId: 't', encryptedProjectKey: 'k', canEdit: true }
    expect(projectDetailSchema.parse(detail).configChecksum).toBe('')
  })

  it.each([
    [undefined, false],
    ['', false],
    ['c2VhbGVk', true],
  ])('a device with encryptedMasterKey %j is approved: %s', (encryptedMasterKey, approved) => {
    const device = deviceSchema.parse({ id: 'd', name: 'n', publicKey: 'k', lastActive: 't', encryptedMasterKey })
    expect(isDeviceApproved(device)).toBe(approved)
  })

  it.each([undefined, null, '', {}])('read an optional field that arrives as %j as absent', (empty) => {
    const pending = pendingRotationSchema.parse({
      id: 'r',
      projectId: 'p',
      project: empty,
      initiator: { name: 'N' },
      expiresAt: 't',
    })
    expect(pending.project).toBeUndefined()
    const item = configItemSchema.parse({ ...wireItem, category: empty, creator: empty })
    expect(JSON.parse(JSON.stringify(item))).not.toHaveProperty('category')
    expect(item.creator).toBeUndefined()
  })

  it('refuse an answer of the wrong shape', () => {
    expect(() => userSchema.parse({ name: 'N', email: 'e' })).toThrow()
    expect(() => parseJsonText(reEncryptedConfigsSchema, '[{"id":"i"}]')).toThrow()
    expect(parseJsonText(reEncryptedConfigsSchema, '[{"id":"i","value":"v"}]')).toEqual([{ id: 'i', value: 'v' }])
  })
})
