import { ProjectService } from '@/api/project-service'
import type { ConfigItem, KeyText } from '@/api/records'
import { decryptConfigItems, encryptConfigItems } from '@/crypto/config-crypto'

// The project's configuration as the service holds it: read and decrypted, or encrypted and saved.

export async function fetchAndDecryptConfig(projectId: string, key: KeyText): Promise<ConfigItem[]> {
  const items = await decryptConfigItems(key, await ProjectService.getConfig(projectId))
  // Array.prototype.sort is stable: equal positions keep the service's order.
  return items.sort((a, b) => a.position - b.position)
}

export interface RemoteList {
  items: ConfigItem[]
  /** The service's checksum read just before the list, which can therefore be older than the list, never newer. */
  remoteChecksum: string
}

export async function readRemoteList(projectId: string, key: KeyText): Promise<RemoteList> {
  const { configChecksum } = await ProjectService.getProject(projectId)
  return { remoteChecksum: configChecksum, items: await fetchAndDecryptConfig(projectId, key) }
}

/**
 * With `expectedChecksum`, the save is refused (409) if the stored list changed since it was read at that checksum;
 * with `keyVersion` (the version of `key`), if a rotation retired the key meanwhile. Resolves with the items as sent.
 */
export async function encryptAndSyncConfig(
  projectId: string,
  key: KeyText,
  items: ConfigItem[],
  expectedChecksum?: string,
  keyVersion?: number,
): Promise<ConfigItem[]> {
  const sealed = await encryptConfigItems(key, items)
  await ProjectService.syncConfig(projectId, sealed, expectedChecksum, keyVersion)
  return sealed
}
