// Decrypting a list of 1,000 values as the key chain does against a bare WebCrypto loop that
// imports the key once, over the same bytes.
import { bench, describe } from 'vitest'
import { decryptConfigItems } from '@/crypto/config-crypto'
import { base64ToBytes, CryptoService } from '@/crypto/crypto-service'

const COUNT = 1000
const key = CryptoService.generateAesKey()
const values = await Promise.all(
  Array.from({ length: COUNT }, (_, i) => CryptoService.encryptValue(key, `postgres://user:secret-${i}@db.internal:5432/app`)),
)
const items = values.map((value, i) => ({ id: `id-${i}`, projectId: 'p', name: `NAME_${i}`, value, sensitive: true, position: i }))
const rawKey = base64ToBytes(key)
const rawValues = values.map(base64ToBytes)

const OPTIONS = { time: 4000, warmupTime: 500 }

describe(`decrypt ${COUNT} EncryptedValues`, () => {
  bench('decryptConfigItems', async () => {
    await decryptConfigItems(key, items)
  }, OPTIONS)

  bench('plain WebCrypto loop, key imported once', async () => {
    const decoder = new TextDecoder()
    const aesKey = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['decrypt'])
    await Promise.all(
      rawValues.map(async (bytes) => {
        const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, 12) }, aesKey, bytes.subarray(12))
        return decoder.decode(plain)
      }),
    )
  }, OPTIONS)
})
