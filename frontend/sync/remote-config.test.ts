import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ConfigItem } from '@/api/records'
import type { FakeService } from '@/testing/fake-service'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode } from '@/testing/fresh-interface'
import {
  asUndecryptable,
  DECRYPTION_FAILED,
  isUndecryptable,
  decryptConfigItems,
  encryptConfigItems,
} from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { encryptAndSyncConfig, fetchAndDecryptConfig } from './remote-config'

/** The service's side of project p1's list: what it holds, and each list a save sent. */
const service = { stored: [] as unknown[], synced: [] as unknown[][] }
let transport: FakeService

const key = CryptoService.generateAesKey()

function item(name: string, value: string, position: number): ConfigItem {
  return { id: `id-${name}`, projectId: 'p1', name, value, sensitive: true, position }
}

beforeEach(async () => {
  ;({ service: transport } = freshInterface())
  await signInWithCode(transport)
  service.stored = []
  service.synced.length = 0
  transport.on('GET /projects/p1/config', () => json(service.stored))
  transport.on('PUT /projects/p1/config', ({ body }) => {
    service.synced.push(JSON.parse(String(body)).items)
    return json({})
  })
})

describe('reading items', () => {
  it('marks only the item that does not decrypt and orders the list by position', async () => {
    const otherKey = CryptoService.generateAesKey()
    service.stored = [
      item('C', await CryptoService.encryptValue(key, 'c'), 2),
      item('B', await CryptoService.encryptValue(otherKey, 'b'), 1),
      item('A1', await CryptoService.encryptValue(key, 'a1'), 0),
      item('A2', 'not base64 at all!', 0),
    ]
    const items = await fetchAndDecryptConfig('p1', key)
    expect(items.map(({ name, value }) => [name, value])).toEqual([
      ['A1', 'a1'],
      ['A2', DECRYPTION_FAILED],
      ['B', DECRYPTION_FAILED],
      ['C', 'c'],
    ])
    // In the service's order, although the value that is no base64 fails before B's authentication does.
    expect(vi.mocked(console.error).mock.calls.map(([text]) => text)).toEqual([
      'Failed to decrypt item B',
      'Failed to decrypt item A2',
    ])
  })
})

describe('saving items', () => {
  it('encrypts every value, keeps order and fields, and the service list decrypts back', async () => {
    const items = [{ ...item('B', 'two', 1), category: 'db' }, item('A', '', 0)]
    await encryptAndSyncConfig('p1', key, items)
    const [sent] = service.synced as ConfigItem[][]
    expect(sent!.map(({ value, ...rest }) => rest)).toEqual(items.map(({ value, ...rest }) => rest))
    expect(await decryptConfigItems(key, sent!)).toEqual(items)
  })

  it('sends an empty list as it is', async () => {
    await encryptAndSyncConfig('p1', key, [])
    expect(service.synced).toEqual([[]])
  })

  it('refuses a list holding a value that failed to decrypt, and sends nothing', async () => {
    const items = [item('A', 'fine', 0), asUndecryptable(item('B', 'sealed', 1))]
    await expect(encryptAndSyncConfig('p1', key, items)).rejects.toThrow('"B"')
    await expect(encryptConfigItems(key, items)).rejects.toThrow('could not be decrypted')
    expect(service.synced).toEqual([])
  })

  // Only the decryption outcome marks an item: the placeholder's text typed as a value, or typed over
  // an unreadable item, is a value like any other.
  it('saves the placeholder text when it was typed as a value', async () => {
    const [unreadable] = await decryptConfigItems(key, [item('B', 'not base64 at all!', 0)])
    const items = [item('A', DECRYPTION_FAILED, 0), { ...unreadable!, value: 'typed over', position: 1 }]
    expect(items.map(isUndecryptable)).toEqual([false, false])
    expect(isUndecryptable({ ...unreadable! })).toBe(true)
    await encryptAndSyncConfig('p1', key, items)
    expect((await decryptConfigItems(key, service.synced[0] as ConfigItem[])).map((i) => i.value)).toEqual([
      DECRYPTION_FAILED,
      'typed over',
    ])
  })
})
