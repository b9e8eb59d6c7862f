// A master key rotation whose answer was lost: its pending key taken up or dropped.
export interface PendingMasterKeyDeps {
  vault: {
    getPendingMasterKey(): Promise<string | null>
    commitPendingMasterKey(key: string): Promise<void>
    clearPendingMasterKey(): Promise<void>
  }
  /** The account's master public key as the service publishes it now, or nothing when it cannot tell. */
  publishedPublicKey(): Promise<string | null | undefined>
  publicKeyOf(masterKey: string): string | Promise<string>
  setMasterKey(key: string): void
}

/**
 * A rotation whose answer never reached the vault leaves its new master key pending. Once the service shows that
 * the rotation took effect (its published key is the pending key's), the pending key becomes the master key; a
 * pending key of a rotation that never took effect is dropped. Unless the service can tell, nothing changes.
 */
export async function takeUpPendingMasterKey(deps: PendingMasterKeyDeps): Promise<void> {
  try {
    const pending = await deps.vault.getPendingMasterKey()
    if (!pending) return
    const published = await deps.publishedPublicKey()
    if (!published) return
    if ((await deps.publicKeyOf(pending)) !== published) {
      await deps.vault.clearPendingMasterKey()
      return
    }
    deps.setMasterKey(pending)
    await deps.vault.commitPendingMasterKey(pending)
    console.log('Rotated master key taken up from the vault.')
  } catch (failure) {
    console.error('Failed to take up the pending master key', failure)
  }
}
