// The encryption primitives: key pairs, sealing keys, encrypting values, on WebCrypto and X25519.
import { x25519 } from '@noble/curves/ed25519.js'
import type { EncryptedValue, KeyText, SealedKey } from '@/api/records'
import { base64ToBytes, bytesToBase64, concatBytes, randomBytes, sha256 } from '@/platform/bytes'

export { base64ToBytes, bytesToBase64, concatBytes }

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

/** Why one value of a list did not decrypt. */
export class ValueFailure {
  constructor(readonly reason: unknown) {}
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
    const text = await CryptoService.settleValueWith(aesKey, value)
    if (text instanceof ValueFailure) throw text.reason
    return text
  }

  /**
   * `decryptValueWith` for the values of a list: settles with the text, or with the failure wrapped, and never
   * rejects. It is one async step with WebCrypto called directly: a list runs a thousand of these side by side,
   * and every further step per value (a rejection handler, an inner async call) costs the list about as much
   * again as decoding its base64.
   */
  static async settleValueWith(aesKey: CryptoKey, value: EncryptedValue): Promise<string | ValueFailure> {
    try {
      const data = base64ToBytes(value)
      // The bound is the IV alone; a missing tag is left to authentication.
      if (data.length < IV_LENGTH) return new ValueFailure(new Error('Ciphertext too short'))
      let plain: Uint8Array<ArrayBuffer>
      try {
        plain = new Uint8Array(
          await crypto.subtle.decrypt(
            { name: 'AES-GCM', iv: data.subarray(0, IV_LENGTH), tagLength: TAG_BITS },
            aesKey,
            data.subarray(IV_LENGTH),
          ),
        )
      } catch {
        return new ValueFailure(new Error(NOT_AUTHENTIC))
      }
      try {
        return decoder.decode(plain)
      } finally {
        plain.fill(0)
      }
    } catch (reason) {
      return new ValueFailure(reason)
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
