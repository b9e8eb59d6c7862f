// Decrypting a list of 1,000 values as the key chain does against a bare WebCrypto loop that
// imports the key once, over the same bytes.
import { bench, describe } from 'vitest'
import { decryptConfigItems } from '@/crypto/config-crypto'
import { encryptedValues } from './encrypted-values'

const COUNT = 1000
const { key, items, rawKey, rawValues } = await encryptedValues(COUNT)

const OPTIONS = { time: 4000, warmupTime: 500 }

describe(`decrypt ${COUNT} EncryptedValues`, () => {
  bench(
    'decryptConfigItems',
    async () => {
      await decryptConfigItems(key, items)
    },
    OPTIONS,
  )

  bench(
    'plain WebCrypto loop, key imported once',
    async () => {
      const decoder = new TextDecoder()
      const aesKey = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['decrypt'])
      await Promise.all(
        rawValues.map(async (bytes) => {
          const plain = await crypto.subtle.decrypt(
            { name: 'AES-GCM', iv: bytes.subarray(0, 12) },
            aesKey,
            bytes.subarray(12),
          )
          return decoder.decode(plain)
        }),
      )
    },
    OPTIONS,
  )
})
