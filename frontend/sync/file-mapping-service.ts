import { MasterKeyService } from '@/crypto/master-key-service'
import { fileExistsAbsolute, readTextFileAbsolute, writeTextFileAbsolute } from '@/platform/native'
import { Store } from '@/platform/store'
import { computeChecksum, computeLocalFileChecksum, envFileText, type EnvEntry, type EnvItem, parseEnv } from './env-format'
import type { SyncStatus } from './sync-status'

/** The link of one project to one local .env file, for one master identity. */
export interface FileMapping {
  projectId: string
  /** Absolute, as the open dialog returned it. */
  filePath: string
  /** Item-list checksum of the file at the sync point; "" when the file did not exist at link time. */
  lastLocalChecksum: string
  /** The project's `configChecksum` at the sync point. */
  lastRemoteChecksum: string
  /** UTC, ISO 8601 with milliseconds. */
  linkedAt: string
  /** Holds the master public key, not the device key. */
  devicePublicKey: string
}

export interface SyncStatusResult {
  status: SyncStatus
  mapping?: FileMapping
  currentRemoteChecksum?: string
  currentLocalChecksum?: string
}

export const MAPPINGS_FILE = 'file-mappings.json'
export const IDENTITY_NOT_LOADED = 'Identity not loaded. Please unlock your vault first.'

let storeHandle: Promise<Store> | null = null

export class FileMappingService {
  private constructor() {}

  /** Loaded once per page life; a failed load is tried again at the next use. */
  static getStore(): Promise<Store> {
    if (!storeHandle) {
      storeHandle = Store.load(MAPPINGS_FILE)
      storeHandle.catch(() => {
        storeHandle = null
      })
    }
    return storeHandle
  }

  /** Forgets the loaded handle, as a new page life would (tests install a new bridge per case). */
  static forgetStore(): void {
    storeHandle = null
  }

  static getDevicePublicKey(): string {
    const pair = MasterKeyService.getMasterKeyPair()
    if (!pair) throw new Error(IDENTITY_NOT_LOADED)
    return pair.publicKey
  }

  static getMappingKey(projectId: string): string {
    return `mapping:${FileMappingService.getDevicePublicKey()}:${projectId}`
  }

  static async linkFile(projectId: string, filePath: string, remoteChecksum: string): Promise<FileMapping> {
    const store = await FileMappingService.getStore()
    const devicePublicKey = FileMappingService.getDevicePublicKey()
    const lastLocalChecksum = (await fileExistsAbsolute(filePath))
      ? await computeLocalFileChecksum(await readTextFileAbsolute(filePath))
      : ''
    const mapping: FileMapping = {
      projectId,
      filePath,
      lastLocalChecksum,
      lastRemoteChecksum: remoteChecksum,
      linkedAt: new Date().toISOString(),
      devicePublicKey,
    }
    await store.set(`mapping:${devicePublicKey}:${projectId}`, mapping)
    await store.save()
    return mapping
  }

  static async unlinkFile(projectId: string): Promise<void> {
    const store = await FileMappingService.getStore()
    await store.delete(FileMappingService.getMappingKey(projectId))
    await store.save()
  }

  static async getMapping(projectId: string): Promise<FileMapping | null> {
    const store = await FileMappingService.getStore()
    return (await store.get<FileMapping>(FileMappingService.getMappingKey(projectId))) ?? null
  }

  static async getAllMappings(): Promise<FileMapping[]> {
    const store = await FileMappingService.getStore()
    const prefix = `mapping:${FileMappingService.getDevicePublicKey()}:`
    const mappings: FileMapping[] = []
    for (const key of await store.keys()) {
      if (!key.startsWith(prefix)) continue
      const mapping = await store.get<FileMapping>(key)
      if (mapping) mappings.push(mapping)
    }
    return mappings
  }

  /** Reads the file afresh and changes nothing. */
  static async checkSyncStatus(projectId: string, remoteChecksum: string): Promise<SyncStatusResult> {
    const mapping = await FileMappingService.getMapping(projectId)
    if (!mapping) return { status: 'not_linked' }
    // A path that names a folder (it is there with a trailing slash too) holds no file either.
    if (!(await fileExistsAbsolute(mapping.filePath)) || (await fileExistsAbsolute(`${mapping.filePath}/`))) {
      return { status: 'file_missing', mapping, currentRemoteChecksum: remoteChecksum }
    }
    const currentLocalChecksum = await computeLocalFileChecksum(await readTextFileAbsolute(mapping.filePath))
    const localChanged = currentLocalChecksum !== mapping.lastLocalChecksum
    const remoteChanged = remoteChecksum !== mapping.lastRemoteChecksum
    const status: SyncStatus =
      localChanged && remoteChanged
        ? 'both_changed'
        : localChanged
          ? 'local_changed'
          : remoteChanged
            ? 'remote_changed'
            : 'synced'
    return { status, mapping, currentRemoteChecksum: remoteChecksum, currentLocalChecksum }
  }

  static async updateSyncState(projectId: string, localChecksum: string, remoteChecksum: string): Promise<void> {
    const store = await FileMappingService.getStore()
    const key = FileMappingService.getMappingKey(projectId)
    const mapping = await store.get<FileMapping>(key)
    if (!mapping) throw new Error('No mapping found for project')
    await store.set(key, { ...mapping, lastLocalChecksum: localChecksum, lastRemoteChecksum: remoteChecksum })
    await store.save()
  }

  /** The checksum of the file as it reads back, which follows its block order rather than the positions. */
  static async writeToLocalFile(filePath: string, items: readonly EnvItem[]): Promise<string> {
    const text = envFileText(items)
    // The checksum is worked out while the native side writes and flushes the file; a failed write
    // still rejects with the command's own text.
    const [, checksum] = await Promise.all([writeTextFileAbsolute(filePath, text), computeLocalFileChecksum(text)])
    return checksum
  }

  static async readLocalFile(filePath: string): Promise<EnvEntry[]> {
    return parseEnv(await readTextFileAbsolute(filePath))
  }

  static parseEnvContent(text: string): EnvEntry[] {
    return parseEnv(text)
  }

  static readonly computeChecksum = computeChecksum
  static readonly computeLocalFileChecksum = computeLocalFileChecksum
}
