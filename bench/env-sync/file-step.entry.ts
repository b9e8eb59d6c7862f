// Bundled into the real app's page by pull-in-app.mjs: the pull's file step and each of its parts,
// timed with the app's own modules over the real bridge. The sync point is set with the same store
// calls as `updateSyncState`, which cannot run here: it needs the identity held by the app's own copy
// of the modules. The page's clock ticks in whole milliseconds, so each part runs `perRound` times in
// a row and a round yields the mean.
import { fileExistsAbsolute, writeTextFileAbsolute } from '@/platform/native'
import { Store } from '@/platform/store'
import { computeLocalFileChecksum, type EnvItem, envFileText } from '@/sync/env-format'
import { FileMappingService, MAPPINGS_FILE } from '@/sync/file-mapping-service'

/** Each part's name with its mean per round, in the order run. */
type Means = [string, number[]][]

async function timeFileStep(filePath: string, items: EnvItem[], rounds: number, perRound: number): Promise<Means> {
  const store = await Store.load(MAPPINGS_FILE)
  const [key] = await store.keys()
  if (!key) throw new Error('no link in the store')
  const mapping = await store.get<Record<string, unknown>>(key)
  const text = envFileText(items)
  const setSyncPoint = async (localChecksum: string) => {
    const held = await store.get<Record<string, unknown>>(key)
    await store.set(key, { ...held, lastLocalChecksum: localChecksum })
    await store.save()
  }
  const parts: Record<string, () => Promise<unknown> | unknown> = {
    'whole file step: link read, text, write, checksum, sync point': async () => {
      await store.get(key)
      await setSyncPoint(await FileMappingService.writeToLocalFile(filePath, items))
    },
    'writeToLocalFile (text, write, checksum)': () => FileMappingService.writeToLocalFile(filePath, items),
    // The same work with the checksum taken only after the write has answered.
    'text, then write, then checksum': async () => {
      const written = envFileText(items)
      await writeTextFileAbsolute(filePath, written)
      return computeLocalFileChecksum(written)
    },
    'sync point (store get, set, save)': () => setSyncPoint('0'),
    'build the file text': () => envFileText(items),
    'checksum of the text (parse + SHA-256)': () => computeLocalFileChecksum(text),
    'write the file (atomic: temporary, fsync, rename, fsync of the folder)': () => writeTextFileAbsolute(filePath, text),
    'write a 10-byte file the same way': () => writeTextFileAbsolute(`${filePath}.small`, 'A=b\nC=d\n'),
    "send the file's text to a command that only tests a path": () => fileExistsAbsolute(`${filePath}/${text}`),
    'empty round trip (test a path)': () => fileExistsAbsolute(filePath),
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

;(window as unknown as { timeFileStep: typeof timeFileStep }).timeFileStep = timeFileStep
