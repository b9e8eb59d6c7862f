import { describe, expect, it, vi } from 'vitest'
import { reloadKeys, type ReloadKeysDeps } from './reload-keys'

function deps(devices: { publicKey: string; encryptedMasterKey?: string }[], published = 'pub:new') {
  const saved: string[] = []
  const held: string[] = []
  const toast = { error: vi.fn(), success: vi.fn() }
  const value: ReloadKeysDeps = {
    clearMismatch: vi.fn(),
    fetchUser: vi.fn(async () => {}),
    publishedMasterPublicKey: () => published,
    vault: {
      status: 'unlocked',
      publicKey: 'me',
      privateKey: 'my-priv',
      saveMasterKey: async (key) => void saved.push(key),
    },
    listDevices: async () => devices,
    opening: {
      decryptKey: async (_priv, sealed) => sealed.replace('sealed:', ''),
      publicKeyOf: (key) => `pub:${key}`,
    },
    setMasterKey: (key) => void held.push(key),
    toast,
  }
  return { value, saved, held, toast }
}

describe('reloadKeys', () => {
  it("takes up this device's sealed copy of the rotated key", async () => {
    const world = deps([
      { publicKey: 'other', encryptedMasterKey: 'sealed:x' },
      { publicKey: 'me', encryptedMasterKey: 'sealed:new' },
    ])
    await reloadKeys(world.value)
    expect(world.value.clearMismatch).toHaveBeenCalled()
    expect([world.held, world.saved]).toEqual([['new'], ['new']])
    expect(world.toast.success).toHaveBeenCalledWith('Keys reloaded successfully')
  })

  it.each([
    [
      'no record of this device',
      [{ publicKey: 'other', encryptedMasterKey: 'sealed:new' }],
      'Could not find your device. Please log out and log back in.',
    ],
    [
      'a record without a sealed key',
      [{ publicKey: 'me' }],
      'Could not find your device. Please log out and log back in.',
    ],
    [
      'a key of another identity',
      [{ publicKey: 'me', encryptedMasterKey: 'sealed:impostor' }],
      'Failed to reload keys. Please log out and log back in.',
    ],
  ])('%s keeps the old key and says so', async (_case, devices, text) => {
    const world = deps(devices)
    await reloadKeys(world.value)
    expect([world.held, world.saved]).toEqual([[], []])
    expect(world.toast.error).toHaveBeenCalledWith(text)
  })
})
