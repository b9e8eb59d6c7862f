// Bundled into the real app's page by decrypt-values.mjs: the list decryption with the app's own module
// against a bare WebCrypto loop that imports the key once, over the same 1,000 values, alternated round
// by round so that both see the same load. A third side is that loop starting from the stored base64
// text, as the app must. The page's clock ticks in whole milliseconds, so each sample is `perSample`
// lists in a row.
import { decryptConfigItems } from '@/crypto/config-crypto'
import { base64ToBytes } from '@/crypto/crypto-service'
import { encryptedValues } from '../encrypted-values'
import { alternate } from './alternate'

const COUNT = 1000
type Side = 'app' | 'loop' | 'loopFromBase64'

async function timeDecryption(rounds: number, perSample: number): Promise<Record<Side, number[]>> {
  const { key, values, items, rawKey, rawValues } = await encryptedValues(COUNT)

  const bareLoop = async (decode: (i: number) => Uint8Array<ArrayBuffer>) => {
    const decoder = new TextDecoder()
    const aesKey = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['decrypt'])
    return Promise.all(
      rawValues.map(async (_, i) => {
        const bytes = decode(i)
        const plain = await crypto.subtle.decrypt(
          { name: 'AES-GCM', iv: bytes.subarray(0, 12) },
          aesKey,
          bytes.subarray(12),
        )
        return decoder.decode(plain)
      }),
    )
  }
  const sides: Record<Side, () => Promise<unknown>> = {
    app: () => decryptConfigItems(key, items),
    loop: () => bareLoop((i) => rawValues[i]!),
    loopFromBase64: () => bareLoop((i) => base64ToBytes(values[i]!)),
  }
  const check = (await sides.app()) as { value: string }[]
  if (check.some((item, i) => item.value !== `postgres://user:secret-${i}@db.internal:5432/app`))
    throw new Error('wrong plaintext')
  return alternate(sides, rounds, perSample)
}

;(window as unknown as { timeDecryption: typeof timeDecryption }).timeDecryption = timeDecryption
