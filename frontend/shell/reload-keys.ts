// Taking up the master key that a rotation on another device sealed to this device's record.
import type { ListedDevice } from '@/api/identity-requests'
import { openSealedMasterKey, type MasterKeyOpening } from '@/crypto/sealed-master-key'

export interface ReloadKeysDeps {
  clearMismatch(): void
  fetchUser(): Promise<void>
  /** Read after `fetchUser`, so it is the account's current master public key. */
  publishedMasterPublicKey(): string | null | undefined
  vault: { status: string; publicKey: string; privateKey: string; saveMasterKey(key: string): Promise<void> }
  listDevices(): Promise<ListedDevice[]>
  opening: MasterKeyOpening
  setMasterKey(key: string): void
  toast: { error(text: string): void; success(text: string): void }
}

/** Takes up the master key that a rotation on another device sealed to this device's record. */
export async function reloadKeys(deps: ReloadKeysDeps): Promise<void> {
  try {
    deps.clearMismatch()
    await deps.fetchUser()
    const { vault } = deps
    if (vault.status !== 'unlocked') return
    const self = (await deps.listDevices()).find((device) => device.publicKey === vault.publicKey)
    if (!self?.encryptedMasterKey) {
      deps.toast.error('Could not find your device. Please log out and log back in.')
      return
    }
    const masterKey = await openSealedMasterKey(
      deps.opening,
      self.encryptedMasterKey,
      vault.privateKey,
      deps.publishedMasterPublicKey(),
    )
    deps.setMasterKey(masterKey)
    await vault.saveMasterKey(masterKey)
    deps.toast.success('Keys reloaded successfully')
  } catch (failure) {
    console.error('Failed to reload keys:', failure)
    deps.toast.error('Failed to reload keys. Please log out and log back in.')
  }
}
