// Starting a project key rotation over 1,000 values and 50 file keys, against the same number of bare
// WebCrypto decrypt + encrypt pairs with the two keys imported once, one pair after another as the rotation does.
import { bench, describe, vi } from 'vitest'
import { base64ToBytes, CryptoService } from '@/crypto/crypto-service'
import { buildRotation } from '@/rotation/project-rotation'

const VALUES = 1000
const FILES = 50
const oldKey = CryptoService.generateAesKey()
const newKeyText = CryptoService.generateAesKey()
const teamKey = CryptoService.generateAesKey()

const fixture = vi.hoisted(() => ({
  items: [] as Array<Record<string, unknown>>,
  files: [] as Array<{ id: string; encryptedFek: string }>,
}))
vi.mock('@/api/project-service', () => ({
  ProjectService: {
    getConfig: async () => fixture.items,
    getFilesForRotation: async () => fixture.files,
    getProjectTeams: async () => ({ teams: [{ id: 'team-1' }], organizationAdmins: [], availableTeams: [] }),
  },
}))
vi.mock('@/api/secret-manager-config-service', () => ({ SecretManagerConfigService: { getConfigs: async () => [] } }))
vi.mock('@/api/team-service', () => ({ TeamService: { getTeams: async () => [{ id: 'team-1' }] } }))

fixture.items = await Promise.all(
  Array.from({ length: VALUES }, async (_, i) => ({
    id: `id-${i}`,
    projectId: 'p',
    name: `NAME_${i}`,
    value: await CryptoService.encryptValue(oldKey, `postgres://user:secret-${i}@db.internal:5432/app`),
    sensitive: true,
    position: i,
  })),
)
fixture.files = await Promise.all(
  Array.from({ length: FILES }, async (_, i) => ({
    id: `file-${i}`,
    encryptedFek: await CryptoService.encryptValue(oldKey, CryptoService.generateAesKey()),
  })),
)
const rawOld = base64ToBytes(oldKey)
const rawNew = base64ToBytes(newKeyText)
const rawValues = [
  ...fixture.items.map((item) => String(item.value)),
  ...fixture.files.map((file) => file.encryptedFek),
].map(base64ToBytes)

const OPTIONS = { time: 4000, warmupTime: 500 }

describe(`rotation initiation: ${VALUES} values and ${FILES} file keys`, () => {
  bench(
    'buildRotation',
    async () => {
      await buildRotation({ id: 'p', organizationId: 'o' }, oldKey, newKeyText, async () => teamKey)
    },
    OPTIONS,
  )

  bench(
    'bare WebCrypto decrypt + encrypt per value, keys imported once',
    async () => {
      const decrypting = await crypto.subtle.importKey('raw', rawOld, 'AES-GCM', false, ['decrypt'])
      const encrypting = await crypto.subtle.importKey('raw', rawNew, 'AES-GCM', false, ['encrypt'])
      for (const bytes of rawValues) {
        const plain = await crypto.subtle.decrypt(
          { name: 'AES-GCM', iv: bytes.subarray(0, 12) },
          decrypting,
          bytes.subarray(12),
        )
        await crypto.subtle.encrypt(
          { name: 'AES-GCM', iv: crypto.getRandomValues(new Uint8Array(12)) },
          encrypting,
          plain,
        )
      }
    },
    OPTIONS,
  )
})
