// The master identity: recovery phrases, the master key they derive and its key pair.
import { x25519 } from '@noble/curves/ed25519.js'
import { generateMnemonic, mnemonicToSeedWebcrypto, validateMnemonic } from '@scure/bip39'
import { wordlist } from '@scure/bip39/wordlists/english.js'
import { base64ToBytes, bytesToBase64, sha256 } from '@/platform/bytes'
import type { KeyPair } from './crypto-service'
import { MASTER_KEY_MEMORY } from './master-key-memory'
import type { KeyText } from '@/api/records'

export { MASTER_KEY_MEMORY }

/**
 * BIP39 seed of a phrase. WebCrypto runs the 2048 PBKDF2-HMAC-SHA-512 rounds off the event loop,
 * so a progress indicator keeps moving. Rejects with "Invalid mnemonic" for a wrong word count;
 * words and checksum are not examined.
 */
export async function recoveryPhraseSeed(phrase: string, passphrase = ''): Promise<Uint8Array<ArrayBuffer>> {
  return (await mnemonicToSeedWebcrypto(phrase, passphrase)) as Uint8Array<ArrayBuffer>
}

export class MasterKeyService {
  private constructor() {}

  static readonly bytesToBase64 = bytesToBase64
  static readonly base64ToBytes = base64ToBytes

  /** 12 English words from 128 bits of the platform's secure random source. */
  static generateRecoveryPhrase(): string {
    return generateMnemonic(wordlist, 128)
  }

  /** Strict on purpose: NFKD, split at single spaces only, nothing trimmed or lower-cased. */
  static validateRecoveryPhrase(text: string): boolean {
    return validateMnemonic(text, wordlist)
  }

  static async deriveMasterKey(phrase: string): Promise<KeyText> {
    const seed = await recoveryPhraseSeed(phrase)
    const key = await sha256(seed)
    seed.fill(0)
    try {
      return bytesToBase64(key)
    } finally {
      key.fill(0)
    }
  }

  static setMasterKey(key: KeyText): void {
    MASTER_KEY_MEMORY.key = key
  }

  static getMasterKey(): KeyText | null {
    return MASTER_KEY_MEMORY.key
  }

  static clear(): void {
    MASTER_KEY_MEMORY.key = null
  }

  /** Recomputed at every call, so a replaced key is never paired with a stale public key. */
  static getMasterKeyPair(): KeyPair | null {
    const privateKey = MASTER_KEY_MEMORY.key
    if (privateKey === null) return null
    let secret: Uint8Array | undefined
    try {
      secret = base64ToBytes(privateKey)
      return { privateKey, publicKey: bytesToBase64(x25519.getPublicKey(secret)) }
    } catch (error) {
      console.error('Failed to derive master key pair', error)
      return null
    } finally {
      secret?.fill(0)
    }
  }
}
