// The root component's flags and handlers: start-up, restore after unlock, sign-in and identity completion.
import { computed, ref, watch } from 'vue'
import { decideScreen } from './decide-screen'

type VaultStatus = 'loading' | 'uninitialized' | 'locked' | 'unlocked'

/** What the shell reads and drives of the session; the "auth" store fits it. */
export interface ShellSession {
  readonly user: { id?: string; name?: string } | null
  readonly isAuthenticated: boolean
  /** Why the last restore failed while the stored session stayed valid, or null. */
  readonly restoreFailure: string | null
  tryRestoreSession(): Promise<boolean>
  persistPendingRefreshToken(): Promise<void>
  setMasterPublicKey(publicKey: string): Promise<void>
}

/** What the shell reads and drives of the local vault; the "vault" store fits it. */
export interface ShellVault {
  readonly status: VaultStatus
  readonly userId: string
  readonly publicKey: string
  readonly privateKey: string
  setUserId(id: string): void
  checkStatus(): Promise<void>
  reset(): void
}

export interface ShellIdentity {
  getMasterKey(): string | null
  getMasterKeyPair(): { publicKey: string } | null | Promise<{ publicKey: string } | null>
  clear(): void
}

/** The root component's flags and handlers: start-up, restore after unlock, sign-in and identity completion. */
export function useAppShell(
  session: ShellSession,
  vault: ShellVault,
  identity: ShellIdentity,
  /** Runs once the vault is open and the session signed in, before the restore spinner goes. */
  onSessionReady: () => Promise<void> = async () => {},
) {
  const isStarting = ref(true)
  const isRestoringSession = ref(false)
  const forceLogin = ref(false)
  const identityCompleted = ref(false)
  // Why sign-in shows after a restore that failed without ending the session: it can be tried again.
  const restoreFailure = ref<string | null>(null)

  const savedUserId = () => session.user?.id || ''

  const screen = computed(() =>
    decideScreen({
      isStarting: isStarting.value,
      isRestoringSession: isRestoringSession.value,
      forceLogin: forceLogin.value,
      hasSavedUser: !!savedUserId(),
      isAuthenticated: session.isAuthenticated,
      status: vault.status,
      hasDeviceKeys: !!vault.publicKey && !!vault.privateKey,
      // The key in memory is not reactive; it is set before the status turns "unlocked" or with identityCompleted.
      hasMasterKey: identityCompleted.value || identity.getMasterKey() !== null,
    }),
  )

  async function startUp() {
    isStarting.value = true
    const userId = savedUserId()
    if (userId) {
      vault.setUserId(userId)
      await vault.checkStatus()
    }
    isStarting.value = false
  }

  async function onVaultUnlocked() {
    if (session.isAuthenticated) {
      await session.persistPendingRefreshToken()
      await onSessionReady()
      return
    }
    if (!savedUserId() || forceLogin.value) return
    if (!(await restore())) forceLogin.value = true
  }

  async function restore(): Promise<boolean> {
    isRestoringSession.value = true
    let restored = false
    try {
      restored = await session.tryRestoreSession()
      if (restored) await onSessionReady()
    } catch (failure) {
      console.error('Session restore failed', failure)
    } finally {
      isRestoringSession.value = false
    }
    restoreFailure.value = restored ? null : session.restoreFailure
    return restored
  }

  /** From the sign-in screen, while the session kept in the vault may still be valid: no new sign-in needed. */
  async function retryRestore() {
    if (!forceLogin.value || !restoreFailure.value || vault.status !== 'unlocked') return
    if (await restore()) forceLogin.value = false
  }

  // Synchronous, so the restore spinner replaces the vault screen before anything else is drawn.
  watch(
    () => vault.status,
    (status) => {
      if (status === 'unlocked') void onVaultUnlocked()
    },
    { flush: 'sync' },
  )

  async function onSignedIn() {
    forceLogin.value = false
    restoreFailure.value = null
    const userId = savedUserId()
    if (!userId) return
    // A forced sign-in may bring back another account than the one whose vault is open:
    // that account must never work with these keys.
    if (vault.status === 'unlocked' && vault.userId !== userId) {
      vault.reset()
      identity.clear()
      identityCompleted.value = false
    }
    if (vault.status !== 'unlocked') {
      vault.setUserId(userId)
      await vault.checkStatus()
    } else {
      await onSessionReady()
    }
  }

  // The sign-in screen is replaced as soon as the session holds a user and a token, before it can report success,
  // so the handler follows the session itself. A restore signs in too, but behind its own flag. The watcher runs
  // at the next flush, once the exchange has set both the token and the new user.
  watch(
    () => session.isAuthenticated,
    (signedIn) => {
      if (signedIn && !isRestoringSession.value) void onSignedIn()
    },
  )

  async function onIdentityCompleted() {
    identityCompleted.value = true
    const pair = await identity.getMasterKeyPair()
    if (pair) void session.setMasterPublicKey(pair.publicKey)
  }

  return {
    screen,
    isStarting,
    isRestoringSession,
    forceLogin,
    identityCompleted,
    restoreFailure,
    startUp,
    retryRestore,
    onIdentityCompleted,
  }
}
