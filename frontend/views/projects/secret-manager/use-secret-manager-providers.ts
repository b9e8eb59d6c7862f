// The project's providers and their secrets, for the editor's links and imports.
import { ref, toValue, type MaybeRefOrGetter } from 'vue'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import type { SecretManagerConfig } from '@/api/records'
import { decryptSecretManagerConfig } from '@/crypto/config-crypto'
import { failureText } from '@/ui/failure-text'
import { useSecretManagerStore } from '@/stores/secret-manager-store'

export interface AvailableSecret {
  name: string
  providerId: string
  providerName: string
}

export interface SyncedSecret {
  value: string
  version: string
  /** When the value was read: ISO 8601 UTC with milliseconds. */
  lastSyncAt: string
}

/**
 * One caller's view of a project's Secret Manager configurations and their secrets. Instances share
 * only the store's caches, so each item row can load and sync on its own.
 */
export function useSecretManagerProviders(projectId: MaybeRefOrGetter<string>, decryptedKey: MaybeRefOrGetter<string>) {
  const store = useSecretManagerStore()
  const isLoading = ref(false)
  const configs = ref<SecretManagerConfig[]>([])
  const availableSecrets = ref<AvailableSecret[]>([])
  const error = ref('')

  async function loadConfigs(): Promise<SecretManagerConfig[]> {
    try {
      configs.value = await SecretManagerConfigService.getConfigs(toValue(projectId))
      return configs.value
    } catch (failure) {
      console.error('Failed to load secret manager configs', failure)
      error.value = `Failed to load secret manager configs: ${failureText(failure)}`
      return []
    }
  }

  /** `force` asks Google again instead of taking the store's cached lists ("Refresh List"). */
  async function loadAvailableSecrets(force = false): Promise<AvailableSecret[]> {
    isLoading.value = true
    error.value = ''
    try {
      if (configs.value.length === 0) await loadConfigs()
      const entries: AvailableSecret[] = []
      for (const config of configs.value) {
        try {
          const credentials = await decryptSecretManagerConfig(toValue(decryptedKey), config.encryptedKey)
          const names = await store.listSecrets(config.id, credentials, force)
          for (const name of names) entries.push({ name, providerId: config.id, providerName: config.name })
        } catch (failure) {
          console.error(`Failed to load secrets for provider ${config.name}`, failure)
        }
      }
      availableSecrets.value = entries
      return entries
    } finally {
      isLoading.value = false
    }
  }

  async function syncSecret(configId: string, secretName: string): Promise<SyncedSecret> {
    isLoading.value = true
    error.value = ''
    try {
      let config = configs.value.find((candidate) => candidate.id === configId)
      if (!config) {
        await loadConfigs()
        config = configs.value.find((candidate) => candidate.id === configId)
      }
      if (!config) throw new Error('Secret manager config not found')
      const credentials = await decryptSecretManagerConfig(toValue(decryptedKey), config.encryptedKey)
      const { value, version } = await store.getSecretValue(config.id, credentials, secretName)
      return { value, version, lastSyncAt: new Date().toISOString() }
    } catch (failure) {
      error.value = `Failed to sync secret: ${failureText(failure)}`
      throw failure
    } finally {
      isLoading.value = false
    }
  }

  function findProviderForSecret(secretName: string): string | undefined {
    return availableSecrets.value.find((entry) => entry.name === secretName)?.providerId
  }

  return {
    isLoading,
    configs,
    availableSecrets,
    error,
    loadConfigs,
    loadAvailableSecrets,
    syncSecret,
    findProviderForSecret,
  }
}
