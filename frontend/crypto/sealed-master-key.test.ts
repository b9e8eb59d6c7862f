import { describe, expect, it } from 'vitest'
import { CryptoService } from './crypto-service'
import { MasterKeyMismatchError, masterKeyOpening, openSealedMasterKey } from './sealed-master-key'

describe('openSealedMasterKey', () => {
  const device = CryptoService.generateKeyPair()
  const master = CryptoService.generateKeyPair()
  const impostor = CryptoService.generateKeyPair()

  it('opens a key sealed to this device when it matches the published public key, also JSON-wrapped', async () => {
    const sealed = await CryptoService.encryptKey(device.publicKey, master.privateKey)
    for (const form of [sealed, JSON.stringify(sealed)]) {
      await expect(openSealedMasterKey(masterKeyOpening, form, device.privateKey, master.publicKey)).resolves.toBe(
        master.privateKey,
      )
    }
  })

  it('refuses a key of another identity and accepts any key while nothing is published', async () => {
    const sealed = await CryptoService.encryptKey(device.publicKey, impostor.privateKey)
    await expect(openSealedMasterKey(masterKeyOpening, sealed, device.privateKey, master.publicKey)).rejects.toThrow(
      MasterKeyMismatchError,
    )
    await expect(openSealedMasterKey(masterKeyOpening, sealed, device.privateKey, null)).resolves.toBe(
      impostor.privateKey,
    )
  })
})
