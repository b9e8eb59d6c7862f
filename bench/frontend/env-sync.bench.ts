// A linked 1,000-entry .env file: the status check against reading and hashing the same bytes alone
// (through the same read command and the same SHA-256),
// and a pull of 1,000 items against fetching and decrypting them alone, with its file step alone. Files are real, on the
// machine's temporary folder; the bridge is the test bridge, whose file commands use the real disk.
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, bench, describe } from 'vitest'
import { ProjectService } from '@/api/project-service'
import type { ConfigItem } from '@/api/records'
import { encryptConfigItems } from '@/crypto/config-crypto'
import { fetchAndDecryptConfig } from '@/sync/remote-config'
import { bytesToHex, sha256 } from '@/platform/bytes'
import { CryptoService } from '@/crypto/crypto-service'
import { readTextFileAbsolute } from '@/platform/native'
import { FileMappingService } from '@/sync/file-mapping-service'
import { useEnvSync } from '@/sync/use-env-sync'
import { FakeBridge } from '@/testing/fake-bridge'
import { ownerWithProject, startStandIn } from '@/testing/project-workspace'

;(globalThis as { window?: unknown }).window ??= globalThis
// The session store keeps the signed-in user in web storage, which Node lacks: an in-memory one stands in.
const stored = new Map<string, string>()
globalThis.localStorage ??= {
  getItem: (key) => stored.get(key) ?? null,
  setItem: (key, value) => void stored.set(key, String(value)),
  removeItem: (key) => void stored.delete(key),
  clear: () => stored.clear(),
  key: (index) => [...stored.keys()][index] ?? null,
  get length() {
    return stored.size
  },
}
new FakeBridge().install()

const ENTRIES = 1000
const folder = mkdtempSync(join(tmpdir(), 'kovra-bench-sync-'))
const statusFile = join(folder, 'status.env')
const pullFile = join(folder, 'pull.env')
const projectKey = CryptoService.generateProjectKey()

const items: ConfigItem[] = Array.from({ length: ENTRIES }, (_, i) => ({
  id: `id-${i}`,
  projectId: '',
  name: `SETTING_${i}`,
  value: i % 3 === 0 ? `value with spaces ${i} # and a mark` : `https://example.com/${i}?token=${'x'.repeat(24)}`,
  sensitive: true,
  position: i,
  category: i % 10 === 0 ? `group ${i % 7}` : undefined,
}))

const service = await startStandIn()
afterAll(() => service.stop())
const { projectId } = await ownerWithProject('bench')
const ownItems = items.map((item) => ({ ...item, projectId }))
await ProjectService.syncConfig(projectId, await encryptConfigItems(projectKey, ownItems))
const { configChecksum: remoteChecksum } = await ProjectService.getProject(projectId)
writeFileSync(statusFile, items.map((item) => `${item.name}="${item.value}"`).join('\n') + '\n')

const OPTIONS = { time: 4000, warmupTime: 500 }
// The one project is linked to the file each group works on, before each of its benchmarks runs.
const linkedTo = (file: string) => ({
  ...OPTIONS,
  setup: () => FileMappingService.linkFile(projectId, file, remoteChecksum),
})

describe(`status check of a linked ${ENTRIES}-entry .env file`, () => {
  const STATUS = linkedTo(statusFile)

  bench(
    'checkSyncStatus (read + parse + checksum)',
    async () => {
      const { status } = await FileMappingService.checkSyncStatus(projectId, remoteChecksum)
      if (status !== 'synced') throw new Error(`the status file reads as ${status}`)
    },
    STATUS,
  )

  // The same road for the bytes (the read command, WebCrypto's SHA-256), without parsing.
  bench(
    'read and hash the bytes alone',
    async () => {
      bytesToHex(await sha256(new TextEncoder().encode(await readTextFileAbsolute(statusFile))))
    },
    STATUS,
  )
})

describe(`pull of ${ENTRIES} items`, async () => {
  const PULL = linkedTo(pullFile)
  const { pullToLocal } = useEnvSync()

  bench(
    'pullToLocal (fetch + decrypt + write file)',
    async () => {
      await pullToLocal(projectId, projectKey, remoteChecksum)
    },
    PULL,
  )

  bench(
    'fetch + decrypt alone',
    async () => {
      await fetchAndDecryptConfig(projectId, projectKey)
    },
    OPTIONS,
  )

  // What the pull does once the items are decrypted, timed on its own rather than as the difference of
  // two noisy totals.
  const decrypted = await fetchAndDecryptConfig(projectId, projectKey)
  // As the pull does it once the items are there; its link read overlaps the fetch.
  bench(
    'file step alone (file text, write, checksum, sync point)',
    async () => {
      const held = FileMappingService.holdMapping(projectId)
      const localChecksum = await FileMappingService.writeToLocalFile(pullFile, decrypted)
      await FileMappingService.setSyncPoint(held, localChecksum, remoteChecksum)
    },
    PULL,
  )
})
