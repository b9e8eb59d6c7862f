import { afterEach, describe, expect, it, vi } from 'vitest'
import { x25519 } from '@noble/curves/ed25519.js'
import { base64ToBytes, bytesToBase64, concatBytes, CryptoService } from './crypto-service'

const hex = (text: string) => Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16))
const b64 = (text: string) => bytesToBase64(hex(text))

/** Builds a sealed key by hand from a known shared secret, independently of the code under test. */
async function sealWithKnownSecret(ephemeralPublic: string, sharedSecret: string, raw: Uint8Array<ArrayBuffer>) {
  const aesKeyBytes = new Uint8Array(await crypto.subtle.digest('SHA-256', hex(sharedSecret)))
  const aesKey = await crypto.subtle.importKey('raw', aesKeyBytes, 'AES-GCM', false, ['encrypt'])
  const iv = crypto.getRandomValues(new Uint8Array(12))
  const body = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, aesKey, raw))
  return bytesToBase64(concatBytes(hex(ephemeralPublic), iv, body))
}

afterEach(() => vi.restoreAllMocks())

describe('X25519 known answers (RFC 7748)', () => {
  // Each row: recipient private key, the ephemeral public key in the sealed form, the expected shared secret.
  it.each([
    [
      '5.2 vector 1 (unclamped scalar)',
      'a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4',
      'e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c',
      'c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552',
    ],
    [
      '5.2 vector 2 (u with its top bit set)',
      '4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d',
      'e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493',
      '95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957',
    ],
    [
      '6.1 Alice opens from Bob',
      '77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a',
      'de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f',
      '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742',
    ],
    [
      '6.1 Bob opens from Alice',
      '5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb',
      '8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a',
      '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742',
    ],
  ])('decryptKey uses SHA-256 of the raw shared secret: %s', async (_, privateKey, ephemeralPublic, shared) => {
    const key = CryptoService.generateAesKey()
    const sealed = await sealWithKnownSecret(ephemeralPublic, shared, base64ToBytes(key))
    await expect(CryptoService.decryptKey(b64(privateKey), sealed)).resolves.toBe(key)
  })

  it('derives the 6.1 public keys from the private keys', () => {
    expect(
      bytesToBase64(x25519.getPublicKey(hex('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a'))),
    ).toBe(b64('8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a'))
  })

  it('refuses a low-order public key whose shared secret would be all zero', async () => {
    const zeroPoint = bytesToBase64(new Uint8Array(32))
    await expect(CryptoService.encryptKey(zeroPoint, CryptoService.generateAesKey())).rejects.toThrow(
      'invalid private or public key received',
    )
  })
})

describe('AES-256-GCM known answer (SP 800-38D, 256-bit key, 96-bit IV, no AAD)', () => {
  const key = b64('00'.repeat(32))
  const plaintext = '\0'.repeat(16)
  const value = b64('00'.repeat(12) + 'cea7403d4d606b6e074ec5d3baf39d18' + 'd0d1c8a799996bf0265b98b5d48ab919')

  it('decrypts the vector', async () => {
    await expect(CryptoService.decryptValue(key, value)).resolves.toBe(plaintext)
  })

  it('encrypts to the vector as IV, ciphertext, tag', async () => {
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => array)
    await expect(CryptoService.encryptValue(key, plaintext)).resolves.toBe(value)
  })
})

describe('value encryption', () => {
  it('draws a fresh IV each time, and both values decrypt', async () => {
    const key = CryptoService.generateAesKey()
    const [a, b] = await Promise.all([
      CryptoService.encryptValue(key, 'sëcret ✓'),
      CryptoService.encryptValue(key, 'sëcret ✓'),
    ])
    expect(a).not.toBe(b)
    expect(await CryptoService.decryptValue(key, a)).toBe('sëcret ✓')
    expect(await CryptoService.decryptValue(key, b)).toBe('sëcret ✓')
  })

  it.each([
    ['an empty text', '', 40],
    ['a key text', CryptoService.generateAesKey(), 96],
  ])('%s encrypts to %i characters and back', async (_, plaintext, length) => {
    const key = CryptoService.generateAesKey()
    const value = await CryptoService.encryptValue(key, plaintext)
    expect(value).toHaveLength(length)
    expect(await CryptoService.decryptValue(key, value)).toBe(plaintext)
  })

  it('decodes malformed UTF-8 to U+FFFD instead of failing', async () => {
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => array)
    const key = b64('00'.repeat(32))
    const aesKey = await crypto.subtle.importKey('raw', hex('00'.repeat(32)), 'AES-GCM', false, ['encrypt'])
    const body = new Uint8Array(
      await crypto.subtle.encrypt({ name: 'AES-GCM', iv: new Uint8Array(12) }, aesKey, hex('ff41')),
    )
    expect(await CryptoService.decryptValue(key, bytesToBase64(concatBytes(new Uint8Array(12), body)))).toBe('\uFFFDA')
  })
})

describe('key sealing', () => {
  it('seals a key to 124 characters and opens it to the identical key text', async () => {
    const recipient = CryptoService.generateKeyPair()
    const key = CryptoService.generateProjectKey()
    const sealed = await CryptoService.encryptKey(recipient.publicKey, key)
    expect(sealed).toHaveLength(124)
    expect(sealed.endsWith('=') && !sealed.endsWith('==')).toBe(true)
    expect(await CryptoService.decryptKey(recipient.privateKey, sealed)).toBe(key)
  })

  it.each([0, 1, 17, 100])('seals %i raw bytes and returns exactly those bytes', async (length) => {
    const recipient = CryptoService.generateKeyPair()
    const raw = bytesToBase64(crypto.getRandomValues(new Uint8Array(length)))
    expect(
      await CryptoService.decryptKey(recipient.privateKey, await CryptoService.encryptKey(recipient.publicKey, raw)),
    ).toBe(raw)
  })

  it('keeps a generated private key unclamped, with the same public key as its clamped form', () => {
    // Draw until the random bits that clamping would change are present, so the check cannot pass vacuously.
    let pair = CryptoService.generateKeyPair()
    const needsClamping = (bytes: Uint8Array) => (bytes[0]! & 7) !== 0 || (bytes[31]! & 0xc0) !== 0x40
    while (!needsClamping(base64ToBytes(pair.privateKey))) pair = CryptoService.generateKeyPair()
    const clamped = base64ToBytes(pair.privateKey)
    clamped[0]! &= 248
    clamped[31]! &= 127
    clamped[31]! |= 64
    expect(bytesToBase64(clamped)).not.toBe(pair.privateKey)
    expect(bytesToBase64(x25519.getPublicKey(clamped))).toBe(pair.publicKey)
  })
})

describe('failures', () => {
  const key = CryptoService.generateAesKey()
  const bytes = (length: number) => bytesToBase64(new Uint8Array(length))

  it.each([16, 24, 31])('refuses a %i-byte key in both value operations', async (length) => {
    await expect(CryptoService.encryptValue(bytes(length), 'x')).rejects.toThrow('Invalid key length')
    // The key is checked before the value is looked at.
    await expect(CryptoService.decryptValue(bytes(length), 'not base64!')).rejects.toThrow('Invalid key length')
  })

  it.each([
    ['a value under 12 bytes', () => CryptoService.decryptValue(key, bytes(11)), 'Ciphertext too short'],
    ['a sealed key under 44 bytes', () => CryptoService.decryptKey(key, bytes(43)), 'Data too short'],
  ])('refuses %s', async (_, run, message) => {
    await expect(run()).rejects.toThrow(message)
  })

  it.each([
    ['a value of 12 bytes', () => CryptoService.decryptValue(key, bytes(12))],
    ['a value of 27 bytes', () => CryptoService.decryptValue(key, bytes(27))],
    [
      'a sealed key of 44 bytes',
      () =>
        CryptoService.decryptKey(
          key,
          bytesToBase64(concatBytes(x25519.getPublicKey(base64ToBytes(key)), new Uint8Array(12))),
        ),
    ],
  ])('passes the length check with %s, then fails authentication', async (_, run) => {
    await expect(run()).rejects.toThrow(/not authentic/)
  })

  it('fails authentication under another key or another recipient', async () => {
    const value = await CryptoService.encryptValue(key, 'x')
    await expect(CryptoService.decryptValue(CryptoService.generateAesKey(), value)).rejects.toThrow(/not authentic/)
    const sealed = await CryptoService.encryptKey(CryptoService.generateKeyPair().publicKey, key)
    await expect(CryptoService.decryptKey(CryptoService.generateKeyPair().privateKey, sealed)).rejects.toThrow(
      /not authentic/,
    )
  })

  it('refuses text that is not base64 without echoing it', async () => {
    const secretLooking = 'p@ss!word'
    const error = await CryptoService.decryptValue(key, secretLooking).catch((e: Error) => e)
    expect(error).toBeInstanceOf(Error)
    expect((error as Error).message).not.toContain(secretLooking)
  })
})

describe('base64', () => {
  it.each([
    ['AQI', 'AQI='],
    ['AQ\nID BA', 'AQIDBA=='],
    ['AQID\r\nBA==', 'AQIDBA=='],
  ])('decodes %j forgivingly and writes it padded as %j', (loose, canonical) => {
    expect(bytesToBase64(base64ToBytes(loose))).toBe(canonical)
  })

  it.each(['A', 'AB=C', 'AB*D'])('refuses %j', (text) => {
    expect(() => base64ToBytes(text)).toThrow('Invalid base64 text')
  })
})
