import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MasterKeyService } from '@/crypto/master-key-service'
import type { FakeBridge } from '@/testing/fake-bridge'
import { freshInterface } from '@/testing/fresh-interface'
import { useVaultStore } from './vault-store'

const USER = 'user-1'
const KEY_PAIR = JSON.stringify({ privateKey: 'cHJpdmF0ZQ==', publicKey: 'cHVibGlj' })

let bridge: FakeBridge

beforeEach(() => {
  ;({ bridge } = freshInterface())
  MasterKeyService.clear()
})

afterEach(() => vi.restoreAllMocks())

function storeFor(userId = USER) {
  const vault = useVaultStore()
  vault.setUserId(userId)
  return vault
}

describe('checkStatus', () => {
  it.each([
    ['a vault file exists', true, 'locked'],
    ['no vault file', false, 'uninitialized'],
  ])('%s gives %s', async (_, exists, expected) => {
    if (exists) bridge.writeVault(USER, 'pw', { keypair: KEY_PAIR })
    const vault = storeFor()
    await vault.checkStatus()
    expect(vault.status).toBe(expected)
    expect(bridge.calls.at(-1)).toEqual({ command: 'check_vault_exists', args: { userId: USER } })
  })

  it('treats a failed check as locked, so the unlock screen shows', async () => {
    bridge.failing.set('check_vault_exists', 'no data dir')
    const vault = storeFor()
    await vault.checkStatus()
    expect(vault.status).toBe('locked')
    expect(console.error).toHaveBeenCalledWith('Status check error', 'no data dir')
  })

  it('without a user id decides "uninitialized" without asking the native side', async () => {
    const vault = useVaultStore()
    await vault.checkStatus()
    expect(vault.status).toBe('uninitialized')
    expect(bridge.calls).toEqual([])
  })
})

describe('without a user id', () => {
  it.each([
    ['initVault', 'User ID not set for vault initialization'],
    ['unlockVault', 'User ID not set for vault unlock'],
  ] as const)('%s fails and leaves the status alone', async (action, text) => {
    const vault = useVaultStore()
    vault.status = 'locked'
    await expect(vault[action]('pw')).rejects.toThrow(text)
    expect(vault.status).toBe('locked')
    expect(bridge.calls).toEqual([])
  })
})

describe('initVault', () => {
  it('creates the vault with a compact key pair record and opens it', async () => {
    const vault = storeFor()
    await vault.initVault('pw')
    expect(vault.status).toBe('unlocked')
    expect(vault.error).toBe('')
    expect(vault.publicKey).toHaveLength(44)
    expect(bridge.storedRecord(USER, 'keypair')).toBe(
      `{"privateKey":"${vault.privateKey}","publicKey":"${vault.publicKey}"}`,
    )
    expect(bridge.calls.find((call) => call.command === 'plugin:vault|initialize')?.args).toEqual({
      snapshotPath: bridge.vaultPath(USER),
      password: 'pw',
    })
  })

  it('over an existing vault with another password fails as a set-up failure and drops the handle', async () => {
    bridge.writeVault(USER, 'old', { keypair: KEY_PAIR })
    const vault = storeFor()
    await vault.initVault('new')
    expect(vault.status).toBe('uninitialized')
    expect(vault.error).toBe(
      'Setup failed: inner error occurred(invalid file failed to decode/decrypt age content BadFileKey)',
    )
    await expect(vault.saveRefreshToken('t')).rejects.toThrow('Vault must be unlocked to save refresh token.')
  })

  it('over an existing vault with its password replaces the client with only the new key pair', async () => {
    bridge.writeVault(USER, 'pw', { keypair: KEY_PAIR, master_key: 'mk', refresh_token: 'rt' })
    const vault = storeFor()
    await vault.initVault('pw')
    expect(vault.status).toBe('unlocked')
    expect(bridge.storedRecord(USER, 'master_key')).toBeNull()
    expect(bridge.storedRecord(USER, 'refresh_token')).toBeNull()
    expect(bridge.storedRecord(USER, 'keypair')).toContain(vault.publicKey)
  })
})

describe('unlockVault', () => {
  it('loads the device key pair and the master identity key', async () => {
    bridge.writeVault(USER, 'pw', { keypair: KEY_PAIR, master_key: 'bWFzdGVy' })
    const vault = storeFor()
    await vault.unlockVault('pw')
    expect(vault.status).toBe('unlocked')
    expect([vault.privateKey, vault.publicKey]).toEqual(['cHJpdmF0ZQ==', 'cHVibGlj'])
    expect(MasterKeyService.getMasterKey()).toBe('bWFzdGVy')
  })

  it('says that the salt file is missing rather than blaming the password', async () => {
    bridge.writeVault(USER, 'pw', { keypair: KEY_PAIR })
    const missing =
      'The salt file salt.txt is missing from the app data directory: a vault there cannot be opened without it'
    bridge.failing.set('plugin:vault|initialize', missing)
    const vault = storeFor()
    await vault.unlockVault('pw')
    expect(vault.status).toBe('locked')
    expect(vault.error).toBe(`Unlock failed. ${missing}`)
  })

  it('after a wrong password is "locked" with the failure text, and the next right password opens it', async () => {
    bridge.writeVault(USER, 'pw', { keypair: KEY_PAIR })
    const vault = storeFor()
    await vault.unlockVault('wrong')
    expect(vault.status).toBe('locked')
    expect(vault.error).toBe('Unlock failed. Incorrect password or corrupt vault.')
    await vault.unlockVault('pw')
    expect(vault.status).toBe('unlocked')
    expect(vault.error).toBe('')
  })

  it.each([
    ['no client "primary"', null],
    ['no key pair record', { master_key: 'mk' }],
    ['a key pair record that is not JSON', { keypair: 'SECRET-PRIVATE' }],
  ])('with %s switches to set-up without an error', async (_, records) => {
    bridge.writeVault(USER, 'pw', records)
    const vault = storeFor()
    await vault.unlockVault('pw')
    expect(vault.status).toBe('uninitialized')
    expect(vault.error).toBe('')
    expect(vault.privateKey).toBe('')
    expect(await vault.getRefreshToken()).toBeNull()
    const logged = vi.mocked(console.warn).mock.calls.flat().map(String).join(' ')
    expect(logged).not.toContain('SECRET')
  })

  it('with a key pair lacking a member unlocks with that key empty, and without a master key holds none', async () => {
    bridge.writeVault(USER, 'pw', { keypair: '{"publicKey":"cHVibGlj"}' })
    const vault = storeFor()
    await vault.unlockVault('pw')
    expect(vault.status).toBe('unlocked')
    expect([vault.privateKey, vault.publicKey]).toEqual(['', 'cHVibGlj'])
    expect(MasterKeyService.getMasterKey()).toBeNull()
    expect(console.warn).toHaveBeenCalledWith('No Master Identity Key found in Vault.')
  })
})

describe('step text', () => {
  it('names the step while set-up and unlock open the vault, and clears it afterwards, failed or not', async () => {
    const vault = storeFor()
    const seen: string[] = []
    const setUp = vault.initVault('password')
    seen.push(vault.progress)
    await setUp
    const unlock = vault.unlockVault('password')
    seen.push(vault.progress)
    await unlock
    const wrong = vault.unlockVault('wrong password')
    seen.push(vault.progress)
    await wrong
    expect(seen).toEqual(['Creating vault...', 'Unlocking vault...', 'Unlocking vault...'])
    expect(vault.progress).toBe('')
    expect(vault.error).not.toBe('')
  })
})

describe('records', () => {
  it('save and clear the refresh token, each followed by a snapshot save', async () => {
    const vault = storeFor()
    await vault.initVault('pw')
    const saves = bridge.count('plugin:vault|save')

    await vault.saveRefreshToken('rt-1')
    expect(bridge.storedRecord(USER, 'refresh_token')).toBe('rt-1')
    expect(await vault.getRefreshToken()).toBe('rt-1')

    await vault.clearRefreshToken()
    expect(await vault.getRefreshToken()).toBe('')
    expect(bridge.storedRecord(USER, 'refresh_token')).toBe('')

    await vault.saveMasterKey('mk')
    expect(bridge.storedRecord(USER, 'master_key')).toBe('mk')
    expect(bridge.count('plugin:vault|save') - saves).toBe(3)
  })

  it('while not unlocked: saves fail and write nothing, reads give null, a clear does nothing', async () => {
    const vault = storeFor()
    await expect(vault.saveMasterKey('mk')).rejects.toThrow('Vault must be unlocked to save master key.')
    await expect(vault.saveRefreshToken('rt')).rejects.toThrow('Vault must be unlocked to save refresh token.')
    expect(await vault.getRefreshToken()).toBeNull()
    await vault.clearRefreshToken()
    expect(bridge.calls).toEqual([])
  })

  it('a failed snapshot save reaches the caller and is logged', async () => {
    const vault = storeFor()
    await vault.initVault('pw')
    bridge.failing.set('plugin:vault|save', 'disk full')
    await expect(vault.saveMasterKey('mk')).rejects.toBe('disk full')
    expect(console.error).toHaveBeenCalledWith('Failed to save master key to vault', 'disk full')
    // The refresh token is done only once the file holds it: the service has already retired its predecessor.
    await expect(vault.saveRefreshToken('rt')).rejects.toBe('disk full')
    expect(console.error).toHaveBeenCalledWith('Failed to save refresh token to vault', 'disk full')
    await vault.clearRefreshToken()
    expect(console.warn).toHaveBeenCalledWith('Failed to clear refresh token from vault', 'disk full')
  })
})

it('reset forgets the open vault and the device keys but keeps the user and the file', async () => {
  const vault = storeFor()
  await vault.initVault('pw')
  const file = bridge.files.get(bridge.vaultPath(USER))
  vault.reset()
  expect(vault.status).toBe('loading')
  expect([vault.privateKey, vault.publicKey, vault.userId]).toEqual(['', '', USER])
  expect(bridge.files.get(bridge.vaultPath(USER))).toBe(file)
  await expect(vault.saveRefreshToken('rt')).rejects.toThrow('Vault must be unlocked to save refresh token.')
})
