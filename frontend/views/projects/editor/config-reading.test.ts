import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { DECRYPTION_FAILED, encryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode } from '@/testing/fresh-interface'
import { readConfig, sealedValues } from './config-reading'

/** What the service holds as project p1's list. */
const service = { stored: [] as ConfigItem[] }

beforeEach(async () => {
  const { service: transport } = freshInterface()
  await signInWithCode(transport)
  transport.on('GET /projects/p1/config', () => json(service.stored))
})

const key = CryptoService.generateAesKey()
const item = (name: string, value: string, position: number): ConfigItem => ({
  id: `id-${name}`,
  projectId: 'p1',
  name,
  value,
  sensitive: true,
  position,
})

describe('reading the list back after a save', () => {
  it('takes the values it sealed, decrypts the rest, each in its own item, in position order', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const sent = [item('A', 'a', 0), item('B', 'b', 1), item('C', 'c', 2)]
    const sealed = await encryptConfigItems(key, sent)
    // Meanwhile someone else changed B and added D before A; E is unreadable here.
    service.stored = [
      { ...sealed[2]! },
      item('B', await CryptoService.encryptValue(key, 'b from elsewhere'), 1),
      item('D', await CryptoService.encryptValue(key, 'd'), -1),
      { ...sealed[0]! },
      item('E', await CryptoService.encryptValue(CryptoService.generateAesKey(), 'e'), 3),
    ]
    const items = await readConfig('p1', key, sealedValues(sent, sealed))
    expect(items.map(({ name, value }) => [name, value])).toEqual([
      ['D', 'd'],
      ['A', 'a'],
      ['B', 'b from elsewhere'],
      ['C', 'c'],
      ['E', DECRYPTION_FAILED],
    ])
  })
})
