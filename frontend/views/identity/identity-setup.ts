// The identity set-up's steps, from checking the devices to registering this one.
import { onScopeDispose, getCurrentScope, ref } from 'vue'
import { failureText, failureTextForm } from '@/ui/failure-text'
import { useCopyFeedback } from '@/ui/shared/copy-feedback'
import type { IdentityRequests, ListedDevice } from '@/api/identity-requests'
import { MasterKeyMismatchError, openSealedMasterKey, type MasterKeyOpening } from '@/crypto/sealed-master-key'

export type IdentityStep = 'check' | 'options' | 'waiting_approval' | 'generate' | 'recover' | 'registering'

export const POLL_INTERVAL_MS = 3000

const NO_DEVICE_KEY = 'Device public key not found. Is vault unlocked?'
export const PHRASE_OF_ANOTHER_ACCOUNT = 'This recovery phrase does not belong to this account.'
export const RESET_IDENTITY_QUESTION =
  'Reset identity? This deletes every device of this account. Whatever was shared with the current identity ' +
  'can no longer be opened once a new one is made. It cannot be undone.'

export interface IdentitySetupDeps {
  requests: IdentityRequests
  crypto: MasterKeyOpening & { encryptKey(publicKey: string, key: string): Promise<string> }
  identity: {
    generateRecoveryPhrase(): string
    validateRecoveryPhrase(phrase: string): boolean
    deriveMasterKey(phrase: string): Promise<string>
    setMasterKey(key: string): void
  }
  deviceKeys(): { publicKey: string; privateKey: string }
  /** The signed-in user's published master public key as last seen, when GET /me cannot tell. */
  heldMasterPublicKey(): string | null | undefined
  saveMasterKey(key: string): Promise<void>
  /** The platform's yes/no question; true on yes. */
  confirm(question: string): Promise<boolean>
  writeClipboard(text: string): Promise<void>
  onCompleted(): void
}

export function useIdentitySetup(deps: IdentitySetupDeps) {
  const step = ref<IdentityStep>('check')
  const generatedPhrase = ref('')
  const typedPhrase = ref('')
  const deviceName = ref('My Device')
  const busy = ref(false)
  const error = ref('')
  const hasExistingDevices = ref(false)
  const { copied, copy } = useCopyFeedback(deps.writeClipboard, 'Failed to copy:')

  let pollTimer: ReturnType<typeof setInterval> | null = null
  let completed = false

  function complete() {
    if (completed) return
    completed = true
    deps.onCompleted()
  }

  async function publishedMasterPublicKey(): Promise<string | null | undefined> {
    try {
      const response = await deps.requests.currentUser()
      if (response.ok) return ((await response.json()) as { publicKey?: string | null }).publicKey
    } catch {
      // The held user record still says what was published at sign-in.
    }
    return deps.heldMasterPublicKey()
  }

  async function adoptSealedMasterKey(sealed: string) {
    const masterKey = await openSealedMasterKey(
      deps.crypto,
      sealed,
      deps.deviceKeys().privateKey,
      await publishedMasterPublicKey(),
    )
    deps.identity.setMasterKey(masterKey)
    await deps.saveMasterKey(masterKey)
    complete()
  }

  async function listedSelf(response: Response): Promise<{ devices: ListedDevice[]; self?: ListedDevice }> {
    const devices = (await response.json()) as ListedDevice[]
    const publicKey = deps.deviceKeys().publicKey
    return { devices, self: devices.find((device) => device.publicKey === publicKey) }
  }

  async function checkRegistration() {
    try {
      const response = await deps.requests.listDevices()
      if (response.ok) {
        const { devices, self } = await listedSelf(response)
        hasExistingDevices.value = devices.length > 0
        if (self?.encryptedMasterKey) {
          try {
            await adoptSealedMasterKey(self.encryptedMasterKey)
            return
          } catch (failure) {
            console.error('Failed to decrypt master key', failure)
            error.value =
              failure instanceof MasterKeyMismatchError
                ? failure.message
                : 'Failed to unlock identity. You may need to re-verify.'
          }
        } else if (self) {
          step.value = 'waiting_approval'
          startPolling()
          return
        }
      }
    } catch (failure) {
      console.error('Check status failed', failure)
    }
    step.value = 'options'
  }

  async function poll() {
    try {
      const response = await deps.requests.listDevices()
      if (!response.ok) return
      const { self } = await listedSelf(response)
      // A poll that answers after another one took the key, or after Cancel, has nothing left to do.
      if (!self?.encryptedMasterKey || pollTimer === null) return
      stopPolling()
      try {
        await adoptSealedMasterKey(self.encryptedMasterKey)
      } catch (failure) {
        error.value =
          failure instanceof MasterKeyMismatchError
            ? failure.message
            : `Failed to decrypt master key: ${failureTextForm(failure)}`
        step.value = 'options'
      }
    } catch (failure) {
      console.error('Polling error:', failure)
    }
  }

  function startPolling() {
    stopPolling()
    pollTimer = setInterval(() => void poll(), POLL_INTERVAL_MS)
  }

  function stopPolling() {
    if (pollTimer !== null) clearInterval(pollTimer)
    pollTimer = null
  }

  async function requestApproval() {
    const { publicKey } = deps.deviceKeys()
    if (!publicKey) {
      error.value = NO_DEVICE_KEY
      return
    }
    busy.value = true
    error.value = ''
    try {
      const response = await deps.requests.registerDevice({ name: deviceName.value, publicKey })
      if (!response.ok) throw new Error('Failed to register device')
      step.value = 'waiting_approval'
      startPolling()
    } catch (failure) {
      error.value = `Failed to request approval: ${failureText(failure)}`
    } finally {
      busy.value = false
    }
  }

  function cancelWaiting() {
    stopPolling()
    step.value = 'options'
  }

  function startRecovery() {
    typedPhrase.value = ''
    error.value = ''
    step.value = 'recover'
  }

  function newIdentity() {
    generatedPhrase.value = deps.identity.generateRecoveryPhrase()
    error.value = ''
    step.value = 'generate'
  }

  async function resetIdentity() {
    if (!(await deps.confirm(RESET_IDENTITY_QUESTION))) return
    busy.value = true
    error.value = ''
    try {
      const response = await deps.requests.deleteAllDevices()
      if (!response.ok) throw new Error('Failed to delete existing devices')
      generatedPhrase.value = deps.identity.generateRecoveryPhrase()
      step.value = 'generate'
    } catch (failure) {
      error.value = `Reset failed: ${failureText(failure)}`
    } finally {
      busy.value = false
    }
  }

  async function registerWithMasterKey(masterKey: string) {
    const { publicKey } = deps.deviceKeys()
    if (!publicKey) throw new Error(NO_DEVICE_KEY)
    step.value = 'registering'
    const encryptedMasterKey = await deps.crypto.encryptKey(publicKey, masterKey)
    const response = await deps.requests.registerDevice({ name: deviceName.value, publicKey, encryptedMasterKey })
    if (!response.ok) throw new Error('Failed to register device')
    deps.identity.setMasterKey(masterKey)
    await deps.saveMasterKey(masterKey)
    complete()
  }

  // A mistyped phrase can still pass the checksum; registering its key would replace the account's identity.
  async function requireAccountsIdentity(masterKey: string) {
    const published = await publishedMasterPublicKey()
    if (published && deps.crypto.publicKeyOf(masterKey) !== published) throw new Error(PHRASE_OF_ANOTHER_ACCOUNT)
  }

  async function registerFromPhrase(phrase: string, backTo: 'generate' | 'recover') {
    busy.value = true
    error.value = ''
    try {
      const masterKey = await deps.identity.deriveMasterKey(phrase)
      if (backTo === 'recover') await requireAccountsIdentity(masterKey)
      await registerWithMasterKey(masterKey)
    } catch (failure) {
      error.value = failureText(failure)
      step.value = backTo
    } finally {
      busy.value = false
    }
  }

  const confirmNewPhrase = () => registerFromPhrase(generatedPhrase.value, 'generate')

  async function verifyPhrase() {
    if (!deps.identity.validateRecoveryPhrase(typedPhrase.value)) {
      error.value = 'Invalid recovery phrase. Please check your words.'
      return
    }
    await registerFromPhrase(typedPhrase.value, 'recover')
  }

  function back() {
    step.value = 'options'
  }

  async function copyPhrase() {
    await copy(generatedPhrase.value)
  }

  function dispose() {
    stopPolling()
    generatedPhrase.value = ''
    typedPhrase.value = ''
  }

  if (getCurrentScope()) onScopeDispose(dispose)

  return {
    step,
    generatedPhrase,
    typedPhrase,
    deviceName,
    busy,
    error,
    hasExistingDevices,
    copied,
    checkRegistration,
    requestApproval,
    cancelWaiting,
    startRecovery,
    newIdentity,
    resetIdentity,
    confirmNewPhrase,
    verifyPhrase,
    back,
    copyPhrase,
    dispose,
  }
}
