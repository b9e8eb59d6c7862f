// The "vault" store: the vault's status, set-up, unlock and records, with the texts of their failures.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { KeyPair } from '@/crypto/crypto-service'
import { MASTER_KEY_MEMORY } from '@/crypto/master-key-memory'
import { failureText } from '@/ui/failure-text'
import { checkVaultExists } from '@/platform/native'
import { appDataDir, joinPath } from '@/platform/path'
import { VaultClient } from '@/platform/vault'

export type VaultStatus = 'loading' | 'uninitialized' | 'locked' | 'unlocked'

export const VAULT_CLIENT = 'primary'
export const VAULT_RECORDS = {
  keypair: 'keypair',
  masterKey: 'master_key',
  refreshToken: 'refresh_token',
  // A rotated master key kept from before the rotation is sent until it has become "master_key".
  pendingMasterKey: 'pending_master_key',
} as const

const UNLOCK_FAILED = 'Unlock failed. Incorrect password or corrupt vault.'
// The native side refuses to make a new salt beside an existing vault; a wrong password is not the cause then.
const SALT_MISSING = 'The salt file salt.txt is missing'

const encoder = new TextEncoder()
const decoder = new TextDecoder()

/** Reads a record as text and wipes the bytes it came in. */
async function readText(vault: VaultClient, key: string): Promise<string | null> {
  const bytes = await vault.getRecord(VAULT_CLIENT, key)
  if (bytes === null) return null
  try {
    return decoder.decode(bytes)
  } finally {
    bytes.fill(0)
  }
}

/** Stores records in the open vault, not yet in its file; the records' bytes, new and replaced, are wiped. */
async function storeTexts(vault: VaultClient, records: Record<string, string>): Promise<void> {
  const encoded = Object.entries(records).map(([key, text]) => [key, encoder.encode(text)] as const)
  try {
    for (const [key, bytes] of encoded) (await vault.saveRecord(VAULT_CLIENT, key, bytes))?.fill(0)
  } finally {
    for (const [, bytes] of encoded) bytes.fill(0)
  }
}

/** Stores records and then writes the snapshot once. */
async function writeTexts(vault: VaultClient, records: Record<string, string>): Promise<void> {
  await storeTexts(vault, records)
  await vault.save()
}

const writeText = (vault: VaultClient, key: string, text: string) => writeTexts(vault, { [key]: text })

async function readKeyPair(vault: VaultClient): Promise<KeyPair> {
  const text = await readText(vault, VAULT_RECORDS.keypair)
  if (text === null) throw new Error('No keys found.')
  let pair: unknown
  try {
    pair = JSON.parse(text)
  } catch {
    // The parser's message quotes the text, which holds the private key.
    throw new Error('The key pair record is not JSON')
  }
  if (pair === null || typeof pair !== 'object') throw new Error('No keys found.')
  const member = (name: keyof KeyPair) => {
    const value = (pair as Record<string, unknown>)[name]
    return typeof value === 'string' ? value : ''
  }
  return { privateKey: member('privateKey'), publicKey: member('publicKey') }
}

async function loadMasterKey(vault: VaultClient): Promise<void> {
  try {
    const key = await readText(vault, VAULT_RECORDS.masterKey)
    if (key === null) {
      console.warn('No Master Identity Key found in Vault.')
      return
    }
    MASTER_KEY_MEMORY.key = key
    console.log('Master Identity Key loaded from Vault.')
  } catch (failure) {
    console.warn('Failed to load Master Key', failure)
  }
}

export const useVaultStore = defineStore('vault', () => {
  const status = ref<VaultStatus>('loading')
  const error = ref('')
  const privateKey = ref('')
  const publicKey = ref('')
  const userId = ref('')
  // The step of a set-up or unlock under way, for the spinner that replaces the vault screens:
  // opening and saving the vault file take a second or more each.
  const progress = ref('')

  // The open snapshot, kept from a successful set-up or unlock until reset, so the password key is derived once.
  let vault: VaultClient | null = null
  let clientLoaded = false

  function dropHandles() {
    vault = null
    clientLoaded = false
  }

  async function openSnapshot(password: string): Promise<VaultClient> {
    dropHandles()
    const path = joinPath(await appDataDir(), `vault_${userId.value}.hold`)
    return VaultClient.open(path, password)
  }

  function openVault(): VaultClient | null {
    return status.value === 'unlocked' && clientLoaded ? vault : null
  }

  function setUserId(id: string) {
    userId.value = id
  }

  async function checkStatus() {
    if (!userId.value) {
      status.value = 'uninitialized'
      return
    }
    status.value = 'loading'
    error.value = ''
    try {
      status.value = (await checkVaultExists(userId.value)) ? 'locked' : 'uninitialized'
    } catch (failure) {
      console.error('Status check error', failure)
      status.value = 'locked'
    }
  }

  async function initVault(password: string) {
    if (!userId.value) throw new Error('User ID not set for vault initialization')
    status.value = 'loading'
    error.value = ''
    progress.value = 'Creating vault...'
    try {
      const opened = await openSnapshot(password)
      await opened.createClient(VAULT_CLIENT)
      // The curve code is only needed here, at set-up; unlocking does without it.
      const { CryptoService } = await import('@/crypto/crypto-service')
      const pair = CryptoService.generateKeyPair()
      const pairText = JSON.stringify({ privateKey: pair.privateKey, publicKey: pair.publicKey })
      await writeText(opened, VAULT_RECORDS.keypair, pairText)
      vault = opened
      clientLoaded = true
      privateKey.value = pair.privateKey
      publicKey.value = pair.publicKey
      status.value = 'unlocked'
    } catch (failure) {
      console.error(failure)
      error.value = `Setup failed: ${failureText(failure)}`
      status.value = 'uninitialized'
      dropHandles()
    } finally {
      progress.value = ''
    }
  }

  async function unlockVault(password: string) {
    if (!userId.value) throw new Error('User ID not set for vault unlock')
    status.value = 'loading'
    error.value = ''
    let opened: VaultClient
    progress.value = 'Unlocking vault...'
    try {
      opened = await openSnapshot(password)
    } catch (failure) {
      console.error(failure)
      const text = failureText(failure)
      error.value = text.startsWith(SALT_MISSING) ? `Unlock failed. ${text}` : UNLOCK_FAILED
      status.value = 'locked'
      return
    } finally {
      progress.value = ''
    }
    let pair: KeyPair
    try {
      await opened.loadClient(VAULT_CLIENT)
      pair = await readKeyPair(opened)
    } catch (failure) {
      console.warn('Vault loaded but content missing. Switching to setup.', failureText(failure))
      status.value = 'uninitialized'
      return
    }
    vault = opened
    clientLoaded = true
    privateKey.value = pair.privateKey
    publicKey.value = pair.publicKey
    await loadMasterKey(opened)
    status.value = 'unlocked'
  }

  async function saveRecord(key: string, text: string, lockedText: string, failureLog: string) {
    const opened = openVault()
    if (!opened) throw new Error(lockedText)
    try {
      await writeText(opened, key, text)
    } catch (failure) {
      console.error(failureLog, failure)
      throw failure
    }
  }

  const saveMasterKey = (key: string) =>
    saveRecord(
      VAULT_RECORDS.masterKey,
      key,
      'Vault must be unlocked to save master key.',
      'Failed to save master key to vault',
    )

  /**
   * Resolves once the vault file holds the token: the service has retired the one before it, so a process that
   * dies before the file is written must still find this one at the next unlock.
   */
  const saveRefreshToken = (token: string) =>
    saveRecord(
      VAULT_RECORDS.refreshToken,
      token,
      'Vault must be unlocked to save refresh token.',
      'Failed to save refresh token to vault',
    )

  const savePendingMasterKey = (key: string) =>
    saveRecord(
      VAULT_RECORDS.pendingMasterKey,
      key,
      'Vault must be unlocked to save master key.',
      'Failed to save master key to vault',
    )

  /** The rotated key becomes the master key and the pending copy is emptied, in one snapshot save. */
  async function commitPendingMasterKey(key: string) {
    const opened = openVault()
    if (!opened) throw new Error('Vault must be unlocked to save master key.')
    try {
      await writeTexts(opened, { [VAULT_RECORDS.masterKey]: key, [VAULT_RECORDS.pendingMasterKey]: '' })
    } catch (failure) {
      console.error('Failed to save master key to vault', failure)
      throw failure
    }
  }

  const clearPendingMasterKey = () =>
    saveRecord(
      VAULT_RECORDS.pendingMasterKey,
      '',
      'Vault must be unlocked to save master key.',
      'Failed to save master key to vault',
    )

  async function getPendingMasterKey(): Promise<string | null> {
    const opened = openVault()
    if (!opened) return null
    return (await readText(opened, VAULT_RECORDS.pendingMasterKey)) || null
  }

  async function getRefreshToken(): Promise<string | null> {
    const opened = openVault()
    if (!opened) return null
    try {
      return await readText(opened, VAULT_RECORDS.refreshToken)
    } catch (failure) {
      console.warn('Failed to get refresh token from vault', failure)
      return null
    }
  }

  async function clearRefreshToken() {
    const opened = openVault()
    if (!opened) return
    try {
      await writeText(opened, VAULT_RECORDS.refreshToken, '')
    } catch (failure) {
      console.warn('Failed to clear refresh token from vault', failure)
    }
  }

  function reset() {
    dropHandles()
    status.value = 'loading'
    privateKey.value = ''
    publicKey.value = ''
  }

  return {
    status,
    error,
    progress,
    privateKey,
    publicKey,
    userId,
    setUserId,
    checkStatus,
    initVault,
    unlockVault,
    saveMasterKey,
    saveRefreshToken,
    savePendingMasterKey,
    commitPendingMasterKey,
    clearPendingMasterKey,
    getPendingMasterKey,
    getRefreshToken,
    clearRefreshToken,
    reset,
  }
})
