import type { ConfigItem } from '@/api/records'
import { useSecretManagerStore } from '@/stores/secret-manager-store'

/** An item as an import hands it to the editor, which merges it by name. */
export type ImportedSecret = Pick<ConfigItem, 'name' | 'value'> & {
  sensitive: true
  secretManagerName: string
  secretManagerConfigId: string
  secretManagerVersion: string
  secretManagerLastSyncAt: string
}

export interface SecretImport {
  items: ImportedSecret[]
  /** Names whose value could not be read, in the order asked. */
  failed: string[]
}

/** Reads the latest version of each name, one after another, so progress counts up in order. */
export async function importSecrets(
  configId: string,
  credentials: string,
  names: readonly string[],
  onProgress: (done: number, total: number) => void = () => {},
): Promise<SecretImport> {
  const store = useSecretManagerStore()
  const result: SecretImport = { items: [], failed: [] }
  for (const [index, name] of names.entries()) {
    try {
      const { value, version } = await store.getSecretValue(configId, credentials, name)
      result.items.push({
        name,
        value,
        sensitive: true,
        secretManagerName: name,
        secretManagerConfigId: configId,
        secretManagerVersion: version,
        secretManagerLastSyncAt: new Date().toISOString(),
      })
    } catch (failure) {
      console.error(`Failed to fetch value for ${name}`, failure)
      result.failed.push(name)
    }
    onProgress(index + 1, names.length)
  }
  return result
}

/** The warning about values an import could not read, so that a partial import never passes for a whole one. */
export function importFailureText({ items, failed }: SecretImport): string {
  const total = items.length + failed.length
  return `Could not read ${failed.length} of ${total} ${total === 1 ? 'secret' : 'secrets'}: ${failed.join(', ')}`
}
