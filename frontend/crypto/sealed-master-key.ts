// Opening the master key sealed to this device, checked against the account's published key.
import { x25519 } from '@noble/curves/ed25519.js'
import { base64ToBytes, bytesToBase64 } from '@/platform/bytes'
import { CryptoService } from './crypto-service'

export interface MasterKeyOpening {
  decryptKey(privateKey: string, sealedKey: string): Promise<string>
  /** The key text of the master key's X25519 public key. */
  publicKeyOf(masterKey: string): string
}

export const MASTER_KEY_MISMATCH =
  'The master key given to this device does not belong to your account. Nothing was stored.'

/** A sealed key names no sender, so an opened key counts only if it matches the account's published public key. */
export class MasterKeyMismatchError extends Error {
  constructor() {
    super(MASTER_KEY_MISMATCH)
    this.name = 'MasterKeyMismatchError'
  }
}

/** Opens this device's sealed copy of the master key; some records carry it wrapped once more as a JSON string. */
export async function openSealedMasterKey(
  opening: MasterKeyOpening,
  sealed: string,
  devicePrivateKey: string,
  publishedPublicKey: string | null | undefined,
): Promise<string> {
  const sealedKey = sealed.startsWith('"') ? (JSON.parse(sealed) as string) : sealed
  const masterKey = await opening.decryptKey(devicePrivateKey, sealedKey)
  if (publishedPublicKey && opening.publicKeyOf(masterKey) !== publishedPublicKey) throw new MasterKeyMismatchError()
  return masterKey
}

export const masterKeyOpening: MasterKeyOpening = {
  decryptKey: (privateKey, sealedKey) => CryptoService.decryptKey(privateKey, sealedKey),
  publicKeyOf(masterKey) {
    const secret = base64ToBytes(masterKey)
    try {
      return bytesToBase64(x25519.getPublicKey(secret))
    } finally {
      secret.fill(0)
    }
  },
}
