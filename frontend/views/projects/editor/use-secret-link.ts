// One row's Secret Manager link as its settings panel edits it.
import { computed, reactive, ref, watch } from 'vue'
import { type ConfigItem, withoutSecretManagerLink } from '@/api/records'
import { failureTextForm } from '@/ui/failure-text'
import { useSecretManagerProviders } from '@/views/projects/secret-manager/use-secret-manager-providers'

interface SecretLinkOptions {
  item: () => ConfigItem
  decryptedKey: () => string
  /** Whether the row's settings panel is open: opening it lists the providers' secrets once. */
  open: () => boolean
  change: (item: ConfigItem) => void
}

/** One row's Secret Manager link as its settings panel edits it: provider, secret name, sync switch. */
export function useSecretLink({ item, decryptedKey, open, change }: SecretLinkOptions) {
  const providers = useSecretManagerProviders(() => item().projectId, decryptedKey)
  const { configs, availableSecrets } = providers
  const providerId = ref('')
  const secretName = ref(item().secretManagerName ?? '')
  const syncOn = ref(!!item().secretManagerName)
  const pickerOpen = ref(false)
  const providerSecrets = computed(() =>
    availableSecrets.value.filter((secret) => secret.providerId === providerId.value),
  )

  watch(
    () => item().secretManagerName,
    (name) => {
      syncOn.value = !!name
      if (name) secretName.value = name
    },
  )

  watch(open, (isOpen) => {
    if (isOpen && configs.value.length === 0) void loadSecrets()
  })

  // "Refresh List" forces: the names Google holds now, not the ones cached when the row first listed.
  async function loadSecrets(force = false) {
    await providers.loadAvailableSecrets(force)
    const first = configs.value[0]?.id
    if (!first) return
    const current = item()
    providerId.value =
      current.secretManagerConfigId ||
      (current.secretManagerName ? providers.findProviderForSecret(current.secretManagerName) : undefined) ||
      first
  }

  function switchSync(on: boolean) {
    syncOn.value = on
    if (on) {
      if (availableSecrets.value.length === 0) void loadSecrets()
      return
    }
    change(withoutSecretManagerLink(item()))
  }

  function chooseSecret(name: string) {
    secretName.value = name
    pickerOpen.value = false
  }

  async function syncValue() {
    if (!providerId.value || !secretName.value) return
    try {
      const { value, version, lastSyncAt } = await providers.syncSecret(providerId.value, secretName.value)
      change({
        ...item(),
        value,
        secretManagerName: secretName.value,
        secretManagerConfigId: providerId.value,
        secretManagerVersion: version,
        secretManagerLastSyncAt: lastSyncAt,
      })
    } catch (error) {
      window.alert(`Failed to sync secret: ${failureTextForm(error)}`)
    }
  }

  return reactive({
    configs,
    availableSecrets,
    isLoading: providers.isLoading,
    providerId,
    secretName,
    syncOn,
    pickerOpen,
    providerSecrets,
    loadSecrets,
    switchSync,
    chooseSecret,
    syncValue,
  })
}

export type SecretLink = ReturnType<typeof useSecretLink>
