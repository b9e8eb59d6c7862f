// The list both decryption benchmarks time: 1,000 values of 48 characters under one fresh key, as
// stored items and as the raw bytes a bare loop starts from.
import { base64ToBytes, CryptoService } from '@/crypto/crypto-service'

export async function encryptedValues(count: number) {
  const key = CryptoService.generateAesKey()
  const values = await Promise.all(
    Array.from({ length: count }, (_, i) =>
      CryptoService.encryptValue(key, `postgres://user:secret-${i}@db.internal:5432/app`),
    ),
  )
  const items = values.map((value, i) => ({
    id: `id-${i}`,
    projectId: 'p',
    name: `NAME_${i}`,
    value,
    sensitive: true,
    position: i,
  }))
  return { key, values, items, rawKey: base64ToBytes(key), rawValues: values.map(base64ToBytes) }
}
