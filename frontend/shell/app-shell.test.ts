import { describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { useAppShell, type ShellSession, type ShellVault } from './app-shell'

const flush = () => new Promise((resolve) => setTimeout(resolve))

/** A vault file exists for the ids in `files`; unlocking loads the master key when `withMasterKey`. */
function world(
  options: {
    savedUser?: string
    files?: string[]
    restores?: boolean
    /** Why a restore that does not succeed failed with the session kept. */
    unanswered?: string
    onSessionReady?: () => Promise<void>
  } = {},
) {
  const memory = { key: null as string | null }
  const calls: string[] = []
  const session = reactive({
    user: options.savedUser ? { id: options.savedUser, name: options.savedUser } : null,
    accessToken: '',
    restoreFailure: null as string | null,
    get isAuthenticated() {
      return !!this.accessToken && !!this.user
    },
    tryRestoreSession: vi.fn(async () => {
      if (options.restores) session.accessToken = 'restored'
      session.restoreFailure = options.restores ? null : (options.unanswered ?? null)
      return !!options.restores
    }),
    persistPendingRefreshToken: vi.fn(async () => {}),
    setMasterPublicKey: vi.fn(async () => {}),
  }) satisfies ShellSession & { accessToken: string }
  const vault = reactive({
    status: 'loading' as ShellVault['status'],
    userId: '',
    publicKey: '',
    privateKey: '',
    setUserId(id: string) {
      calls.push(`setUserId ${id}`)
      vault.userId = id
    },
    async checkStatus() {
      calls.push('checkStatus')
      vault.status = 'loading'
      await Promise.resolve()
      vault.status = options.files?.includes(vault.userId) ? 'locked' : 'uninitialized'
    },
    reset() {
      calls.push('reset')
      vault.status = 'loading'
      vault.publicKey = vault.privateKey = ''
    },
    unlock(withMasterKey = true) {
      if (withMasterKey) memory.key = `master of ${vault.userId}`
      vault.publicKey = vault.privateKey = 'device'
      vault.status = 'unlocked'
    },
  })
  const identity = {
    getMasterKey: () => memory.key,
    getMasterKeyPair: () => (memory.key ? { publicKey: `pub of ${memory.key}` } : null),
    clear: () => (memory.key = null),
  }
  const shell = useAppShell(session, vault, identity, options.onSessionReady)
  // In the order of the exchange: the token first, then the user it belongs to.
  const signIn = async (id: string) => {
    session.accessToken = `token of ${id}`
    session.user = { id, name: id }
    await flush()
  }
  return { session, vault, shell, calls, memory, signIn }
}

describe('start-up', () => {
  it('checks the saved user vault behind the spinner, then offers to unlock it', async () => {
    const { shell, calls } = world({ savedUser: 'ann', files: ['ann'] })
    const started = shell.startUp()
    expect(shell.screen.value).toBe('spinner')
    await started
    expect(calls).toEqual(['setUserId ann', 'checkStatus'])
    expect(shell.screen.value).toBe('vault-unlock')
  })

  it('without a saved user shows sign-in and checks nothing', async () => {
    const { shell, calls } = world()
    await shell.startUp()
    expect(calls).toEqual([])
    expect(shell.screen.value).toBe('login')
  })
})

describe('after unlock', () => {
  it('restores the session behind its own spinner and shows the layout', async () => {
    const { shell, vault, session } = world({ savedUser: 'ann', files: ['ann'], restores: true })
    await shell.startUp()
    vault.unlock()
    expect(shell.screen.value).toBe('restoring')
    await flush()
    expect(session.tryRestoreSession).toHaveBeenCalledTimes(1)
    expect(shell.screen.value).toBe('layout')
  })

  it('runs the signed-in step (taking up a pending master key) behind the restore spinner, only once signed in', async () => {
    const screens: string[] = []
    const onSessionReady = vi.fn(async () => void screens.push(shell.screen.value))
    const { shell, vault } = world({ savedUser: 'ann', files: ['ann'], restores: true, onSessionReady })
    await shell.startUp()
    vault.unlock()
    await flush()
    expect(screens).toEqual(['restoring'])
    expect(shell.screen.value).toBe('layout')

    const refused = world({ savedUser: 'bo', files: ['bo'], restores: false, onSessionReady })
    await refused.shell.startUp()
    refused.vault.unlock()
    await flush()
    expect(onSessionReady).toHaveBeenCalledTimes(1)
    await refused.signIn('bo')
    expect(onSessionReady).toHaveBeenCalledTimes(2)
  })

  it('a failed restore asks for sign-in; the same account then goes on with the open vault', async () => {
    const { shell, vault, calls, signIn } = world({ savedUser: 'ann', files: ['ann'] })
    await shell.startUp()
    vault.unlock()
    await flush()
    expect(shell.screen.value).toBe('login')
    await signIn('ann')
    expect(calls).toEqual(['setUserId ann', 'checkStatus'])
    expect(shell.screen.value).toBe('layout')
  })

  it('a restore the service did not answer says why on sign-in, and can be tried again without a new sign-in', async () => {
    const unanswered = 'The Kovra service did not answer within 30 s.'
    const options = { savedUser: 'ann', files: ['ann'], unanswered, restores: false }
    const { shell, vault, session } = world(options)
    await shell.startUp()
    vault.unlock()
    await flush()
    expect([shell.screen.value, shell.restoreFailure.value]).toEqual(['login', unanswered])

    // Still away: sign-in stays, with the reason.
    await shell.retryRestore()
    expect([shell.screen.value, shell.restoreFailure.value]).toEqual(['login', unanswered])
    options.restores = true
    const retried = shell.retryRestore()
    expect(shell.screen.value).toBe('restoring')
    await retried
    expect([shell.screen.value, shell.restoreFailure.value]).toEqual(['layout', null])
    expect(session.tryRestoreSession).toHaveBeenCalledTimes(3)
  })

  it('a vault opened while signed in stores the pending refresh token instead of restoring', async () => {
    const { shell, vault, session, signIn } = world({ files: [] })
    await shell.startUp()
    await signIn('ann')
    expect(shell.screen.value).toBe('vault-setup')
    vault.unlock(false)
    await flush()
    expect(session.persistPendingRefreshToken).toHaveBeenCalledTimes(1)
    expect(session.tryRestoreSession).not.toHaveBeenCalled()
    expect(shell.screen.value).toBe('identity-setup')
  })

  it('a session that ends while the vault is open shows sign-in, not a blank window', async () => {
    const { shell, vault, session } = world({ savedUser: 'ann', files: ['ann'], restores: true })
    await shell.startUp()
    vault.unlock()
    await flush()
    session.accessToken = ''
    await nextTick()
    expect(shell.screen.value).toBe('login')
  })
})

describe('sign-in as another account', () => {
  it("closes the other account's vault and keys and checks the new account's vault", async () => {
    const { shell, vault, calls, memory, signIn } = world({ savedUser: 'ann', files: ['ann', 'bob'] })
    await shell.startUp()
    vault.unlock()
    await flush()
    await signIn('bob')
    expect(calls.slice(2)).toEqual(['reset', 'setUserId bob', 'checkStatus'])
    expect(memory.key).toBeNull()
    expect(shell.screen.value).toBe('vault-unlock')
  })
})

describe('identity completion', () => {
  it('shows the layout at once and publishes the master public key without waiting', async () => {
    const { shell, vault, session, memory, signIn } = world({ files: [] })
    await shell.startUp()
    await signIn('ann')
    vault.unlock(false)
    await flush()
    session.setMasterPublicKey.mockReturnValue(new Promise(() => {}))
    memory.key = 'new master'
    void shell.onIdentityCompleted()
    expect(shell.screen.value).toBe('layout')
    await flush()
    expect(session.setMasterPublicKey).toHaveBeenCalledWith('pub of new master')
  })
})
