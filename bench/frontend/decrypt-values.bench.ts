// Decrypting 1,000 values through CryptoService against a bare WebCrypto loop over the same bytes.
import { bench, describe } from 'vitest'
import { base64ToBytes, CryptoService } from '@/crypto/crypto-service'

const COUNT = 1000
const key = CryptoService.generateAesKey()
const values = await Promise.all(
  Array.from({ length: COUNT }, (_, i) => CryptoService.encryptValue(key, `postgres://user:secret-${i}@db.internal:5432/app`)),
)
const rawKey = base64ToBytes(key)
const rawValues = values.map(base64ToBytes)

const OPTIONS = { time: 4000, warmupTime: 500 }

describe(`decrypt ${COUNT} EncryptedValues`, () => {
  bench('CryptoService.decryptValue', async () => {
    await Promise.all(values.map((value) => CryptoService.decryptValue(key, value)))
  }, OPTIONS)

  bench('plain WebCrypto loop', async () => {
    const decoder = new TextDecoder()
    await Promise.all(
      rawValues.map(async (bytes) => {
        const aesKey = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['decrypt'])
        const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, 12) }, aesKey, bytes.subarray(12))
        return decoder.decode(plain)
      }),
    )
  }, OPTIONS)
})
