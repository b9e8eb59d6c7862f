import { describe, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { configItem as item } from '@/testing/config-item'
import { hasChanges, indexById, isAdded, isModified } from './config-changes'

describe('change tests', () => {
  const loaded = item('a', { category: 'db', secretManagerName: 's' })
  const snapshot = indexById([loaded])

  it.each<[string, Partial<ConfigItem>, boolean]>([
    ['unchanged', {}, false],
    ['name', { name: 'OTHER' }, true],
    ['value', { value: 'new' }, true],
    ['value emptied', { value: '' }, true],
    ['sensitive', { sensitive: true }, true],
    ['position', { position: 3 }, true],
    ['category', { category: 'api' }, true],
    ['category removed', { category: undefined }, true],
    ['link removed', { secretManagerName: undefined }, true],
    ['version set', { secretManagerVersion: '2' }, true],
    ['null for an absent field', { secretManagerConfigId: null as unknown as undefined }, false],
    ['service fields only', { updatedAt: '2027-01-01T00:00:00Z', creator: { name: 'X', email: 'x@y' } }, false],
  ])('%s -> modified %s', (_case, fields, modified) => {
    expect(isModified({ ...loaded, ...fields }, snapshot)).toBe(modified)
    expect(isAdded({ ...loaded, ...fields }, snapshot)).toBe(false)
  })

  it('counts a new id as added, never as modified', () => {
    expect(isAdded(item('b'), snapshot)).toBe(true)
    expect(isModified(item('b'), snapshot)).toBe(false)
  })

  it.each<[string, ConfigItem[], boolean]>([
    ['same list', [{ ...loaded }, item('b', { position: 1 })], false],
    ['one deleted, one added: same count', [{ ...loaded }, item('c', { position: 1 })], true],
    ['one deleted', [{ ...loaded }], true],
    ['one added', [{ ...loaded }, item('b', { position: 1 }), item('c')], true],
    ['one changed', [{ ...loaded, value: 'x' }, item('b', { position: 1 })], true],
  ])('hasChanges: %s -> %s', (_case, working, expected) => {
    expect(hasChanges(working, indexById([loaded, item('b', { position: 1 })]))).toBe(expected)
  })
})
