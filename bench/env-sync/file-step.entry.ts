// Bundled into the real app's page by pull-in-app.mjs: the status check of the linked file against reading
// and hashing it alone, and the pull's file step and each of its parts, all with the app's own modules over
// the real bridge. This copy of the modules holds an identity of its own (a fresh master key, under which
// the link is stored a second time), so the sync code runs whole, key derivation included.
import { alternate } from '../frontend/in-app/alternate'
import { MasterKeyService } from '@/crypto/master-key-service'
import { fileExistsAbsolute, readTextFileAbsolute, writeTextFileAbsolute } from '@/platform/native'
import { Store } from '@/platform/store'
import { computeLocalFileChecksum, type EnvItem, envFileText } from '@/sync/env-format'
import { type FileMapping, FileMappingService } from '@/sync/file-mapping-service'

interface Link {
  mapping: FileMapping
  store: Store
}

/** Copies the app's one link to a fresh identity of this bundle and returns it. */
async function linkUnderOwnIdentity(): Promise<Link> {
  const store = await FileMappingService.getStore()
  const [key] = await store.keys()
  if (!key) throw new Error('no link in the store')
  const mapping = (await store.get<FileMapping>(key))!
  MasterKeyService.setMasterKey(MasterKeyService.bytesToBase64(crypto.getRandomValues(new Uint8Array(32))))
  const own = { ...mapping, devicePublicKey: FileMappingService.getDevicePublicKey() }
  await store.set(FileMappingService.getMappingKey(mapping.projectId), own)
  await store.save()
  return { mapping: own, store }
}

const sha256Hex = async (text: string) =>
  new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))

/** `checkSyncStatus` against `read_text_file_absolute` + SHA-256 of its text, alternated. */
async function timeStatus(rounds: number, perSample: number) {
  const { mapping } = await linkUnderOwnIdentity()
  const { status } = await FileMappingService.checkSyncStatus(mapping.projectId, mapping.lastRemoteChecksum)
  if (status !== 'synced') throw new Error(`the pulled file reads as ${status}`)
  return alternate(
    {
      status: () => FileMappingService.checkSyncStatus(mapping.projectId, mapping.lastRemoteChecksum),
      readAndHash: async () => sha256Hex(await readTextFileAbsolute(mapping.filePath)),
    },
    rounds,
    perSample,
  )
}

/** Each part's name with its mean per round, in the order run. */
type Means = [string, number[]][]

async function timeFileStep(items: EnvItem[], rounds: number, perRound: number): Promise<Means> {
  const { mapping, store } = await linkUnderOwnIdentity()
  const { filePath, projectId } = mapping
  const key = FileMappingService.getMappingKey(projectId)
  const text = envFileText(items)
  const parts: Record<string, () => Promise<unknown> | unknown> = {
    // As a pull does it once the items are there (its link read overlaps the fetch and is timed below).
    'file step: text, write, checksum, sync point': async () => {
      const held = FileMappingService.holdMapping(projectId)
      const checksum = await FileMappingService.writeToLocalFile(filePath, items)
      await FileMappingService.setSyncPoint(held, checksum, mapping.lastRemoteChecksum)
    },
    'writeToLocalFile (text, write, checksum)': () => FileMappingService.writeToLocalFile(filePath, items),
    'updateSyncState (sync point)': () =>
      FileMappingService.updateSyncState(projectId, '0', mapping.lastRemoteChecksum),
    'getMapping (link read)': () => FileMappingService.getMapping(projectId),
    'build the file text': () => envFileText(items),
    'checksum of the text (parse + SHA-256)': () => computeLocalFileChecksum(text),
    'SHA-256 of the text alone': () => sha256Hex(text),
    'write the file (atomic: temporary, fsync, rename, fsync of the folder)': () =>
      writeTextFileAbsolute(filePath, text),
    'write a 10-byte file the same way': () => writeTextFileAbsolute(`${filePath}.small`, 'A=b\nC=d\n'),
    'read the file': () => readTextFileAbsolute(filePath),
    "send the file's text to a command that only tests a path": () => fileExistsAbsolute(`${filePath}/${text}`),
    'empty round trip (test a path)': () => fileExistsAbsolute(filePath),
    'master public key (getDevicePublicKey)': () => FileMappingService.getDevicePublicKey(),
    'store get': () => store.get(key),
    'store set': () => store.set(key, mapping),
    'store save (atomic, as above)': () => store.save(),
  }
  const means: Means = Object.keys(parts).map((name) => [name, []])
  for (let round = 0; round < rounds; round++) {
    for (const [name, values] of means) {
      const start = performance.now()
      for (let i = 0; i < perRound; i++) await parts[name]!()
      values.push((performance.now() - start) / perRound)
    }
  }
  return means
}

Object.assign(window, { timeStatus, timeFileStep })
