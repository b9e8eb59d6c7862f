// The link of a project to a local .env file: kept in the key-value store, read, written and compared.
import { bytesToHex, sha256 } from '@/platform/bytes'
import { masterKeyChanges } from '@/crypto/master-key-memory'
import { MasterKeyService } from '@/crypto/master-key-service'
import { fileExistsAbsolute, readTextFileAbsolute, writeTextFileAbsolute } from '@/platform/native'
import { Store } from '@/platform/store'
import {
  computeChecksum,
  computeLocalFileChecksum,
  envFileText,
  type EnvEntry,
  type EnvItem,
  parseEnv,
} from './env-format'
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
// Deriving the public key is a curve multiplication (about a millisecond in the page), and every mapping
// operation needs it: it is kept until the master key next changes.
let publicKeyOf: { keyChange: number; publicKey: string } | null = null

// The item-list checksum of the text last read at each linked path, under the SHA-256 of that text: a
// status check parses the file only when its bytes changed since the last look. Only the digest is kept,
// since the text holds the file's secret values.
const checksumsRead = new Map<string, { textDigest: string; checksum: string }>()

async function checksumOfReadText(filePath: string, text: string): Promise<string> {
  const textDigest = bytesToHex(await sha256(new TextEncoder().encode(text)))
  const known = checksumsRead.get(filePath)
  if (known?.textDigest === textDigest) return known.checksum
  const checksum = await computeLocalFileChecksum(text)
  checksumsRead.set(filePath, { textDigest, checksum })
  return checksum
}

// The links as this page last read or wrote them, by store key (null: none). The store's file is written
// only through this service, so a status check learns the linked file without a round trip to the store.
// A read that a write overtook keeps nothing.
const linksHeld = new Map<string, FileMapping | null>()
let linkWrites = 0

function holdLink(key: string, mapping: FileMapping | null): void {
  linkWrites++
  linksHeld.set(key, mapping)
}

/** A link as held in the store, for a read-modify-write of its sync point. */
export interface HeldMapping {
  store: Store
  key: string
  mapping: FileMapping
}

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
    linksHeld.clear()
  }

  static getDevicePublicKey(): string {
    const keyChange = masterKeyChanges.value
    if (publicKeyOf?.keyChange === keyChange) return publicKeyOf.publicKey
    const pair = MasterKeyService.getMasterKeyPair()
    if (!pair) throw new Error(IDENTITY_NOT_LOADED)
    publicKeyOf = { keyChange, publicKey: pair.publicKey }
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
    const key = `mapping:${devicePublicKey}:${projectId}`
    await store.set(key, mapping)
    holdLink(key, mapping)
    await store.save()
    return mapping
  }

  static async unlinkFile(projectId: string): Promise<void> {
    const store = await FileMappingService.getStore()
    const key = FileMappingService.getMappingKey(projectId)
    await store.delete(key)
    holdLink(key, null)
    await store.save()
  }

  static async getMapping(projectId: string): Promise<FileMapping | null> {
    const key = FileMappingService.getMappingKey(projectId)
    const held = linksHeld.get(key)
    if (held !== undefined) return held
    const writes = linkWrites
    const store = await FileMappingService.getStore()
    const mapping = (await store.get<FileMapping>(key)) ?? null
    if (writes === linkWrites) linksHeld.set(key, mapping)
    return mapping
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
    let text: string
    try {
      text = await readTextFileAbsolute(mapping.filePath)
    } catch (readFailure) {
      // Only a failed read asks whether the file is there at all: a read that succeeds has found a file.
      if (!(await FileMappingService.holdsFile(mapping.filePath))) {
        return { status: 'file_missing', mapping, currentRemoteChecksum: remoteChecksum }
      }
      throw readFailure
    }
    const currentLocalChecksum = await checksumOfReadText(mapping.filePath, text)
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

  /** A path that names a folder (it is there with a trailing slash too) holds no file either. */
  private static async holdsFile(filePath: string): Promise<boolean> {
    const [exists, isFolder] = await Promise.all([fileExistsAbsolute(filePath), fileExistsAbsolute(`${filePath}/`)])
    return exists && !isFolder
  }

  static async updateSyncState(projectId: string, localChecksum: string, remoteChecksum: string): Promise<void> {
    await FileMappingService.setSyncPoint(FileMappingService.holdMapping(projectId), localChecksum, remoteChecksum)
  }

  /** The first half of `updateSyncState`, which a pull reads while it writes the file. */
  static async holdMapping(projectId: string): Promise<HeldMapping> {
    const store = await FileMappingService.getStore()
    const key = FileMappingService.getMappingKey(projectId)
    const mapping = await store.get<FileMapping>(key)
    if (!mapping) throw new Error('No mapping found for project')
    return { store, key, mapping }
  }

  /** The second half: the held link with a new sync point, set and saved. */
  static async setSyncPoint(held: Promise<HeldMapping>, localChecksum: string, remoteChecksum: string): Promise<void> {
    const { store, key, mapping } = await held
    const synced = { ...mapping, lastLocalChecksum: localChecksum, lastRemoteChecksum: remoteChecksum }
    await store.set(key, synced)
    holdLink(key, synced)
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
