import { ProjectService } from '@/api/project-service'
import type { ConfigItem, EncryptedValue, KeyText } from '@/api/records'
import { decryptConfigItems } from '@/crypto/config-crypto'

/** Values this editor encrypted itself, by their encrypted text: what it reads back of them needs no decryption. */
export type SealedValues = ReadonlyMap<EncryptedValue, string>

/** The plain values of `items` by the encrypted texts they were sent as (`sealed`, in the same order). */
export function sealedValues(items: readonly ConfigItem[], sealed: readonly ConfigItem[]): SealedValues {
  return new Map(sealed.map((item, i) => [item.value, items[i]!.value]))
}

/** The stored list, its values still encrypted, with the service's checksum as read just before it. */
export interface StoredConfig {
  checksum: string | undefined
  /** The version of the key the list is under, as the project record gave it with the checksum. */
  keyVersion: number | undefined
  items: ConfigItem[]
}

/** Needs no key, so it can go out while the project's keys are still being opened. */
export async function readStoredConfig(projectId: string): Promise<StoredConfig> {
  // The checksum is read before the list, so it can only be older than the list, never newer.
  const { configChecksum, keyVersion } = await ProjectService.getProject(projectId)
  return { checksum: configChecksum, keyVersion, items: await ProjectService.getConfig(projectId) }
}

/**
 * The stored list in position order, decrypted. An encrypted text opens to one plain text under the key, so a
 * stored value found in `sealed` is that value; only the others are decrypted.
 */
export async function openConfig(stored: ConfigItem[], key: KeyText, sealed?: SealedValues): Promise<ConfigItem[]> {
  const opened = await decryptConfigItems(key, sealed ? stored.filter((item) => !sealed.has(item.value)) : stored)
  let next = 0
  const items = stored.map((item) => {
    const value = sealed?.get(item.value)
    return value === undefined ? opened[next++]! : { ...item, value }
  })
  // Array.prototype.sort is stable: equal positions keep the service's order.
  return items.sort((a, b) => a.position - b.position)
}
