import { describe, expect, it, vi } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { DECRYPTION_FAILED, decryptConfigItems, encryptConfigItems } from './config-crypto'
import { CryptoService } from './crypto-service'

const key = CryptoService.generateAesKey()

function item(name: string, value: string, position: number): ConfigItem {
  return { id: `id-${name}`, projectId: 'p1', name, value, sensitive: true, position }
}

describe('list keys', () => {
  it('imports the project key once per list, in each direction', async () => {
    const importKey = vi.spyOn(crypto.subtle, 'importKey')
    const items = Array.from({ length: 20 }, (_, i) => item(`N${i}`, `value ${i}`, i))
    const encrypted = await encryptConfigItems(key, items)
    expect(importKey).toHaveBeenCalledTimes(1)
    expect(await decryptConfigItems(key, encrypted)).toEqual(items)
    expect(importKey).toHaveBeenCalledTimes(2)
    importKey.mockRestore()
  })

  it('marks every item of a list under a key of the wrong length, logging them in list order', async () => {
    const shortKey = CryptoService.generateAesKey().slice(0, 24)
    const items = [item('A', 'x', 0), item('B', 'y', 1)]
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect((await decryptConfigItems(shortKey, items)).map((i) => i.value)).toEqual([
      DECRYPTION_FAILED,
      DECRYPTION_FAILED,
    ])
    expect(logged.mock.calls.map(([text]) => text)).toEqual(['Failed to decrypt item A', 'Failed to decrypt item B'])
    logged.mockRestore()
  })
})
