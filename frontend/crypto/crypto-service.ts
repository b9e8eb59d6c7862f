import { x25519 } from '@noble/curves/ed25519.js'
import { base64ToBytes, bytesToBase64, concatBytes, randomBytes, sha256 } from './bytes'

export { base64ToBytes, bytesToBase64, concatBytes }

/** Standard padded base64 of 32 bytes: an AES-256 key or an X25519 key. */
export type KeyText = string
/** base64(IV 12 ‖ AES-256-GCM ciphertext ‖ tag 16) of a UTF-8 text. */
export type EncryptedValue = string
/** base64(ephemeral X25519 public key 32 ‖ IV 12 ‖ ciphertext ‖ tag 16) of raw key bytes. */
export type SealedKey = string

export interface KeyPair {
  privateKey: KeyText
  publicKey: KeyText
}

const KEY_LENGTH = 32
const IV_LENGTH = 12
const EPHEMERAL_HEADER_LENGTH = KEY_LENGTH + IV_LENGTH
const TAG_BITS = 128
// WebCrypto reports a bad tag with an empty OperationError.
const NOT_AUTHENTIC = 'Decryption failed: the data is not authentic under this key'
const encoder = new TextEncoder()
const decoder = new TextDecoder()

async function importAesKey(raw: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  try {
    return await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt', 'decrypt'])
  } finally {
    raw.fill(0)
  }
}

async function aesEncrypt(key: CryptoKey, plaintext: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  const iv = randomBytes(IV_LENGTH)
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: TAG_BITS }, key, plaintext)
  return concatBytes(iv, new Uint8Array(sealed))
}

async function aesDecrypt(
  key: CryptoKey,
  iv: Uint8Array<ArrayBuffer>,
  ciphertextAndTag: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  try {
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: TAG_BITS }, key, ciphertextAndTag)
    return new Uint8Array(plain)
  } catch {
    throw new Error(NOT_AUTHENTIC)
  }
}

function decodeAesKey(key: KeyText): Uint8Array<ArrayBuffer> {
  const raw = base64ToBytes(key)
  if (raw.length !== KEY_LENGTH) {
    raw.fill(0)
    throw new Error('Invalid key length')
  }
  return raw
}

/** SHA-256 of the raw X25519 output; clamping and the all-zero refusal happen inside x25519. */
async function sealingKey(privateKey: Uint8Array, publicKey: Uint8Array): Promise<CryptoKey> {
  const shared = x25519.getSharedSecret(privateKey, publicKey) as Uint8Array<ArrayBuffer>
  try {
    return await importAesKey(await sha256(shared))
  } finally {
    shared.fill(0)
  }
}

/** Stateless primitives: every key and every value crosses them as base64 text. */
export class CryptoService {
  private constructor() {}

  /** The private key is kept as drawn; x25519 clamps it at each use. */
  static generateKeyPair(): KeyPair {
    const privateKey = randomBytes(KEY_LENGTH)
    try {
      return { privateKey: bytesToBase64(privateKey), publicKey: bytesToBase64(x25519.getPublicKey(privateKey)) }
    } finally {
      privateKey.fill(0)
    }
  }

  static generateAesKey(): KeyText {
    const key = randomBytes(KEY_LENGTH)
    try {
      return bytesToBase64(key)
    } finally {
      key.fill(0)
    }
  }

  static generateProjectKey(): KeyText {
    return CryptoService.generateAesKey()
  }

  static async encryptValue(key: KeyText, plaintext: string): Promise<EncryptedValue> {
    return CryptoService.encryptValueWith(await CryptoService.importValueKey(key), plaintext)
  }

  static async decryptValue(key: KeyText, value: EncryptedValue): Promise<string> {
    return CryptoService.decryptValueWith(await CryptoService.importValueKey(key), value)
  }

  /**
   * The key of `encryptValue` and `decryptValue` imported once, for work over a whole list:
   * importing costs as much as one value's decryption. Hold it only for that work.
   */
  static importValueKey(key: KeyText): Promise<CryptoKey> {
    return importAesKey(decodeAesKey(key))
  }

  static async encryptValueWith(aesKey: CryptoKey, plaintext: string): Promise<EncryptedValue> {
    const data = encoder.encode(plaintext)
    try {
      return bytesToBase64(await aesEncrypt(aesKey, data))
    } finally {
      data.fill(0)
    }
  }

  static async decryptValueWith(aesKey: CryptoKey, value: EncryptedValue): Promise<string> {
    const data = base64ToBytes(value)
    // The bound is the IV alone; a missing tag is left to authentication.
    if (data.length < IV_LENGTH) throw new Error('Ciphertext too short')
    // WebCrypto called here rather than through aesDecrypt: a list decrypts a thousand of these, and each
    // further async step costs about as much as the decryption of a short value.
    let plain: ArrayBuffer
    try {
      plain = await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: data.subarray(0, IV_LENGTH), tagLength: TAG_BITS },
        aesKey,
        data.subarray(IV_LENGTH),
      )
    } catch {
      throw new Error(NOT_AUTHENTIC)
    }
    const bytes = new Uint8Array(plain)
    try {
      return decoder.decode(bytes)
    } finally {
      bytes.fill(0)
    }
  }

  /** IV 12 ‖ AES-256-GCM ciphertext ‖ tag 16 of raw bytes, for file contents. */
  static async encryptBytes(key: KeyText, plaintext: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
    return aesEncrypt(await importAesKey(decodeAesKey(key)), plaintext)
  }

  static async decryptBytes(key: KeyText, data: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
    const aesKey = await importAesKey(decodeAesKey(key))
    if (data.length < IV_LENGTH) throw new Error('Ciphertext too short')
    return aesDecrypt(aesKey, data.subarray(0, IV_LENGTH), data.subarray(IV_LENGTH))
  }

  static async encryptKey(recipientPublicKey: KeyText, keyToSeal: string): Promise<SealedKey> {
    const recipient = base64ToBytes(recipientPublicKey)
    const raw = base64ToBytes(keyToSeal)
    const ephemeral = randomBytes(KEY_LENGTH)
    try {
      const ephemeralPublic = x25519.getPublicKey(ephemeral)
      const aesKey = await sealingKey(ephemeral, recipient)
      return bytesToBase64(concatBytes(ephemeralPublic, await aesEncrypt(aesKey, raw)))
    } finally {
      ephemeral.fill(0)
      raw.fill(0)
    }
  }

  static async decryptKey(privateKey: KeyText, sealedKey: SealedKey): Promise<string> {
    const secret = base64ToBytes(privateKey)
    const data = base64ToBytes(sealedKey)
    try {
      // The bound is ephemeral key plus IV; a missing tag is left to authentication.
      if (data.length < EPHEMERAL_HEADER_LENGTH) throw new Error('Data too short')
      const aesKey = await sealingKey(secret, data.subarray(0, KEY_LENGTH))
      const opened = await aesDecrypt(
        aesKey,
        data.subarray(KEY_LENGTH, EPHEMERAL_HEADER_LENGTH),
        data.subarray(EPHEMERAL_HEADER_LENGTH),
      )
      try {
        return bytesToBase64(opened)
      } finally {
        opened.fill(0)
      }
    } finally {
      secret.fill(0)
    }
  }
}
