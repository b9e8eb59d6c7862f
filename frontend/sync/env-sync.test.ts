// @vitest-environment-options {"url": "http://localhost:1420/"}
import { mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { asUndecryptable, decryptConfigItems, encryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import type { FakeBridge } from '@/testing/fake-bridge'
import { FAKE_APP_DATA_DIR } from '@/testing/fake-bridge'
import { freshInterface } from '@/testing/fresh-interface'
import {
  addUser,
  ownerWithProject,
  signInAs,
  standIn,
  useStandInWorkspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import { parseEnv } from './env-format'
import { FileMappingService, IDENTITY_NOT_LOADED } from './file-mapping-service'
import { NO_FILE_MAPPING, REMOTE_CONFIG_CHANGED, useEnvSync } from './use-env-sync'

useStandInWorkspace()

let PROJECT = ''
const projectKey = CryptoService.generateProjectKey()
let dir: string
let envPath: string
let bridge: FakeBridge
let ann: WorkspaceUser

function item(name: string, value: string, position: number, extra: Partial<ConfigItem> = {}): ConfigItem {
  return { id: `id-${name}-${position}`, projectId: PROJECT, name, value, sensitive: false, position, ...extra }
}

/** What the service holds, read by the owner from another install, whoever is signed in here. */
async function remote(route: string): Promise<unknown> {
  return (await standIn().call(ann, 'GET', `/projects/${PROJECT}${route}`)).json()
}

/** Stores the encrypted items as another member's save would, with a new checksum. */
async function storeRemotely(items: ConfigItem[]) {
  const saved = await standIn().call(ann, 'PUT', `/projects/${PROJECT}/config`, { items })
  if (!saved.ok) throw new Error(`saving the configuration: ${saved.status}`)
}

const saveRemotely = async (items: ConfigItem[]) => storeRemotely(await encryptConfigItems(projectKey, items))

async function remoteItems() {
  return decryptConfigItems(projectKey, (await remote('/config')) as ConfigItem[])
}

const remoteChecksum = async () => ((await remote('')) as { configChecksum: string }).configChecksum
const status = async () => (await FileMappingService.checkSyncStatus(PROJECT, await remoteChecksum())).status
const writeEnv = (text: string) => writeFileSync(envPath, text)

beforeEach(async () => {
  ;({ bridge } = freshInterface())
  dir = mkdtempSync(join(tmpdir(), 'kovra-sync-'))
  envPath = join(dir, '.env')
  ;({ projectId: PROJECT, owner: ann } = await ownerWithProject('ann'))
  await saveRemotely([item('API_KEY', 'k1', 0), item('DB_HOST', 'db.local', 1, { category: 'Database' })])
})

afterEach(() => {
  MasterKeyService.clear()
  rmSync(dir, { recursive: true, force: true })
})

describe('sync status', () => {
  it('follows each side from the sync point, whatever the file held at link time', async () => {
    writeEnv('API_KEY=something else\n')
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    expect(await status()).toBe('synced')

    writeEnv('API_KEY=changed\n')
    expect(await status()).toBe('local_changed')

    await saveRemotely([item('API_KEY', 'k2', 0)])
    expect(await status()).toBe('both_changed')

    await useEnvSync().pullToLocal(PROJECT, projectKey)
    expect(await status()).toBe('synced')

    await saveRemotely([item('API_KEY', 'k3', 0)])
    expect(await status()).toBe('remote_changed')

    unlinkSync(envPath)
    expect(await FileMappingService.checkSyncStatus(PROJECT, await remoteChecksum())).toMatchObject({
      status: 'file_missing',
      currentRemoteChecksum: await remoteChecksum(),
    })
  })

  it.each([
    ['a comment and blank lines', '# local notes\n\nA=1\n\n\nB="two words"\n'],
    ['another quoting', "A='1'\nB='two words'"],
    ['CR LF line ends', 'A=1\r\nB="two words"\r\n'],
    ['the export word and trailing comments', 'export A=1 # one\nB="two words"  # two\n'],
  ])('stays synced after an edit of %s only', async (_edit, text) => {
    writeEnv('A=1\nB="two words"\n')
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    writeEnv(text)
    expect(await status()).toBe('synced')
  })

  it('links a path that does not exist yet, then sees any file there as a local change', async () => {
    const mapping = await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    expect(mapping.lastLocalChecksum).toBe('')
    expect(await status()).toBe('file_missing')
    writeEnv('')
    expect(await status()).toBe('local_changed')
  })

  it('reads a missing path or a folder as file_missing, and passes a failed read of a file on', async () => {
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    mkdirSync(envPath)
    expect(await status()).toBe('file_missing')
    rmSync(envPath, { recursive: true })
    writeFileSync(envPath, Buffer.from([0x41, 0x3d, 0xff, 0x0a]))
    await expect(status()).rejects.toBe('Failed to read file: stream did not contain valid UTF-8')
  })

  it('asks the store for a link once per page life and sees its own changes of it', async () => {
    writeEnv('A=1\n')
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    FileMappingService.forgetStore()
    expect(await status()).toBe('synced')
    const reads = bridge.count('plugin:store|get')
    expect(await status()).toBe('synced')
    await FileMappingService.updateSyncState(PROJECT, 'elsewhere', await remoteChecksum())
    expect(await status()).toBe('local_changed')
    await FileMappingService.unlinkFile(PROJECT)
    expect(await status()).toBe('not_linked')
    expect(bridge.count('plugin:store|get')).toBe(reads + 1) // the sync point's own read of the link
  })

  it('keeps the links of two identities apart in the store file', async () => {
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    const bob = await addUser('bob')
    signInAs(bob)
    expect(await FileMappingService.getMapping(PROJECT)).toBeNull()
    expect(await status()).toBe('not_linked')
    await FileMappingService.linkFile(PROJECT, join(dir, 'bob.env'), await remoteChecksum())
    await FileMappingService.linkFile('other-project', join(dir, 'other.env'), '')
    expect((await FileMappingService.getAllMappings()).map((mapping) => mapping.projectId).sort()).toEqual(
      [PROJECT, 'other-project'].sort(),
    )

    await FileMappingService.unlinkFile(PROJECT)
    signInAs(ann)
    expect(await FileMappingService.getAllMappings()).toEqual([expect.objectContaining({ filePath: envPath })])

    const saved = bridge.savedStores.get(`${FAKE_APP_DATA_DIR}/file-mappings.json`)!
    expect(Object.keys(saved).sort()).toEqual(
      [`mapping:${ann.keys.publicKey}:${PROJECT}`, `mapping:${bob.keys.publicKey}:other-project`].sort(),
    )
    const annLink = saved[`mapping:${ann.keys.publicKey}:${PROJECT}`] as Record<string, string>
    expect(annLink).toMatchObject({ projectId: PROJECT, filePath: envPath, devicePublicKey: ann.keys.publicKey })
    expect(annLink.linkedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  })

  it('refuses every mapping operation without a master identity, and a sync point without a link', async () => {
    MasterKeyService.clear()
    for (const operation of [
      () => FileMappingService.linkFile(PROJECT, envPath, ''),
      () => FileMappingService.getMapping(PROJECT),
      () => FileMappingService.getAllMappings(),
      () => FileMappingService.checkSyncStatus(PROJECT, ''),
      () => FileMappingService.unlinkFile(PROJECT),
    ]) {
      await expect(operation()).rejects.toThrow(IDENTITY_NOT_LOADED)
    }
    signInAs(ann)
    await expect(FileMappingService.updateSyncState(PROJECT, 'a', 'b')).rejects.toThrow('No mapping found for project')
    expect(bridge.count('plugin:store|set')).toBe(0)
  })
})

describe('pull', () => {
  it('replaces the file with the remote items, reading back to exactly their values, at their own checksum', async () => {
    writeEnv('LOCAL_ONLY=1\n')
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    await saveRemotely([
      item('DB_HOST', 'db.local', 1, { category: 'Database' }),
      item('API_KEY', ' padded "quoted" # not a comment ', 0),
      item('MULTI', 'line one\nline two\\n', 2, { category: 'Database' }),
    ])
    // The caller's record predates the save (an editor save the project screen did not hear of).
    await useEnvSync().pullWithConsent(PROJECT, projectKey, 'list-0')
    expect(parseEnv(readFileSync(envPath, 'utf8'))).toEqual([
      { name: 'DB_HOST', value: 'db.local' },
      { name: 'MULTI', value: 'line one\nline two\\n' },
      { name: 'API_KEY', value: ' padded "quoted" # not a comment ' },
    ])
    expect(await status()).toBe('synced')
  })

  it('writes a single line feed for an empty remote list', async () => {
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    await saveRemotely([])
    await useEnvSync().pullToLocal(PROJECT, projectKey)
    expect(readFileSync(envPath, 'utf8')).toBe('\n')
  })

  it('writes nothing and names the items when a remote value cannot be decrypted', async () => {
    writeEnv('API_KEY=mine\n')
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    const otherKey = CryptoService.generateProjectKey()
    const config = (await remote('/config')) as ConfigItem[]
    config[1]!.value = await CryptoService.encryptValue(otherKey, 'sealed elsewhere')
    await storeRemotely(config)
    await expect(useEnvSync().pullToLocal(PROJECT, projectKey)).rejects.toThrow(
      'Could not decrypt "DB_HOST" on this device; the local file was left unchanged.',
    )
    expect(readFileSync(envPath, 'utf8')).toBe('API_KEY=mine\n')
    expect((await FileMappingService.getMapping(PROJECT))!.lastRemoteChecksum).toBe('list-0')
  })

  it('passes the native write failure on and keeps the sync point', async () => {
    const missingFolder = join(dir, 'gone')
    mkdirSync(missingFolder)
    await FileMappingService.linkFile(PROJECT, join(missingFolder, '.env'), 'list-0')
    rmSync(missingFolder, { recursive: true })
    await expect(useEnvSync().pullToLocal(PROJECT, projectKey)).rejects.toBe(
      'Failed to write file: No such file or directory (os error 2)',
    )
    expect((await FileMappingService.getMapping(PROJECT))!.lastRemoteChecksum).toBe('list-0')
  })

  it('needs a link', async () => {
    const { pullToLocal, readLocalItems } = useEnvSync()
    await expect(pullToLocal(PROJECT, projectKey)).rejects.toThrow(NO_FILE_MAPPING)
    await expect(readLocalItems(PROJECT)).rejects.toThrow(NO_FILE_MAPPING)
  })
})

describe('push', () => {
  async function linkedEntries(text: string) {
    writeEnv(text)
    await FileMappingService.linkFile(PROJECT, envPath, await remoteChecksum())
    return useEnvSync().readLocalItems(PROJECT)
  }

  it('merges by name: new names are appended, a name two items hold changes neither, nothing is deleted', async () => {
    await saveRemotely([
      item('API_KEY', 'k1', 0, { sensitive: false, category: 'Keys', secretManagerName: 'api-key' }),
      item('DUP', 'first', 1),
      item('DUP', 'second', 2),
      item('REMOTE_ONLY', 'kept', 3),
    ])
    const local = await linkedEntries('API_KEY=from file\nDUP=new\nFILE_ONLY=added\n')
    const { updatedProject, localChecksum } = await useEnvSync().pushToRemote(
      PROJECT,
      projectKey,
      local,
      await remoteItems(),
    )

    const stored = await remoteItems()
    expect(stored.map(({ name, value, position }) => ({ name, value, position }))).toEqual([
      { name: 'API_KEY', value: 'from file', position: 0 },
      { name: 'DUP', value: 'first', position: 1 },
      { name: 'DUP', value: 'second', position: 2 },
      { name: 'REMOTE_ONLY', value: 'kept', position: 3 },
      { name: 'FILE_ONLY', value: 'added', position: 4 },
    ])
    expect(stored[0]).toMatchObject({
      id: 'id-API_KEY-0',
      sensitive: false,
      category: 'Keys',
      secretManagerName: 'api-key',
    })
    expect(stored[4]!.sensitive).toBe(true)
    expect(stored[4]!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(stored[4]).not.toHaveProperty('category')

    expect(updatedProject.configChecksum).toBe(await remoteChecksum())
    expect(localChecksum).toBe(await FileMappingService.computeLocalFileChecksum(readFileSync(envPath, 'utf8')))
    expect(await status()).toBe('synced')
  })

  it('changes nothing when someone saved since the remote items were read', async () => {
    const local = await linkedEntries('API_KEY=from file\n')
    const readAt = await remoteChecksum()
    const seen = await remoteItems()
    await saveRemotely([...seen, item('THEIRS', 'saved meanwhile', 2)])
    const theirs = await remoteChecksum()

    await expect(useEnvSync().pushToRemote(PROJECT, projectKey, local, seen, readAt)).rejects.toThrow(
      REMOTE_CONFIG_CHANGED,
    )
    expect((await remoteItems()).map((stored) => stored.name)).toEqual(['API_KEY', 'DB_HOST', 'THEIRS'])
    expect(await remoteChecksum()).toBe(theirs)
    expect((await FileMappingService.getMapping(PROJECT))!.lastRemoteChecksum).toBe(readAt)
  })

  it('refuses to send the placeholder of a value it could not read', async () => {
    const local = await linkedEntries('API_KEY=from file\n')
    const seen = (await remoteItems()).map((stored) => (stored.name === 'DB_HOST' ? asUndecryptable(stored) : stored))
    const before = standIn().changes().length
    await expect(useEnvSync().pushToRemote(PROJECT, projectKey, local, seen)).rejects.toThrow(
      'Could not decrypt "DB_HOST" on this device; nothing was pushed.',
    )
    expect(standIn().changes().length).toBe(before)
  })
})
