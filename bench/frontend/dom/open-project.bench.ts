// Opening a project of 1,000 items in the editor (checksum and list from an in-memory service, every
// value decrypted, the flat list of rows rendered) against the bare decrypt of the same items; and the
// render of the 1,000 rows alone.
import { bench, describe, vi } from 'vitest'
import { decryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { openEditor, renderRows } from '@/testing/editor-page'

const COUNT = 1000
const key = CryptoService.generateAesKey()
const stored = await Promise.all(
  Array.from({ length: COUNT }, async (_, i) => ({
    id: `id-${i}`,
    projectId: 'p',
    name: `NAME_${i}`,
    value: await CryptoService.encryptValue(key, `postgres://user:secret-${i}@db.internal:5432/app`),
    sensitive: i % 2 === 0,
    position: i,
  })),
)

vi.mock('@/api/project-service', () => ({
  ProjectService: { getProject: async () => ({ configChecksum: 'c' }), getConfig: async () => structuredClone(stored) },
}))
vi.mock('@/api/secret-manager-config-service', () => ({ SecretManagerConfigService: { getConfigs: async () => [] } }))

// Few rounds: the page keeps what each round rendered, and memory grows with every one.
const OPTIONS = { time: 0, iterations: 3, warmupIterations: 0 }

describe(`open a project of ${COUNT} items`, () => {
  bench('load + decrypt + first render of the list', () => openEditor('p', key, COUNT), OPTIONS)
  bench(
    'decrypt the same items alone',
    async () => {
      await decryptConfigItems(key, structuredClone(stored))
    },
    OPTIONS,
  )
})

const decrypted = await decryptConfigItems(key, structuredClone(stored))
describe(`render ${COUNT} rows`, () => {
  bench('mount the flat list of rows', () => renderRows(decrypted, key), OPTIONS)
})
