import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ConfigItem } from '@/api/records'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import ConfigItemRow from './ConfigItemRow.vue'

const item = (fields: Partial<ConfigItem> = {}): ConfigItem => ({
  id: 'i1',
  projectId: 'p1',
  name: 'DB_PASSWORD',
  value: 'hunter2',
  sensitive: true,
  position: 0,
  ...fields,
})

function mountRow(fields: Partial<ConfigItem> = {}, props: Record<string, unknown> = {}) {
  return mount(ConfigItemRow, {
    props: {
      modelValue: item(fields),
      decryptedKey: 'k',
      isAdded: false,
      isModified: false,
      hasSecretManagerConfigs: false,
      categories: [],
      ...props,
    },
    attachTo: document.body,
  })
}

const writeText = vi.fn<(text: string) => Promise<void>>()
beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(SecretManagerConfigService, 'getConfigs').mockResolvedValue([])
  writeText.mockReset()
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('masking', () => {
  it('never puts a masked value into the page, and reveals it on request', async () => {
    const row = mountRow()
    expect(row.get('[data-testid="item-value"]').text()).toBe('••••••••••••')
    expect(document.body.innerHTML).not.toContain('hunter2')
    expect(row.get('[data-testid="item-value"]').attributes('title')).toBe('Click to copy value (hidden)')
    await row.get('button[aria-label="Toggle visibility"]').trigger('click')
    expect(row.get('[data-testid="item-value"]').text()).toBe('hunter2')
  })

  it('shows "(empty)" for an empty revealed value and twelve bullets for an empty masked one', () => {
    expect(mountRow({ value: '', sensitive: false }).get('[data-testid="item-value"]').text()).toBe('(empty)')
    expect(mountRow({ value: '' }).get('[data-testid="item-value"]').text()).toBe('••••••••••••')
  })

  it('keeps the reveal state when "Sensitive Value" is switched', async () => {
    const row = mountRow({ sensitive: false })
    await row.get('button[aria-label="Edit settings"]').trigger('click')
    ;(document.getElementById('sensitive-i1') as HTMLElement).click()
    await flushPromises()
    expect(row.emitted('update:modelValue')![0]).toEqual([item({ sensitive: true })])
    await row.setProps({ modelValue: item({ sensitive: true }) })
    expect(row.get('[data-testid="item-value"]').text()).toBe('hunter2')
  })
})

describe('copy', () => {
  it('confirms only once the clipboard took the value, for 2000 ms', async () => {
    writeText.mockResolvedValue()
    const row = mountRow()
    await row.get('[data-testid="item-value"]').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('hunter2')
    expect(row.text()).toContain('Copied to clipboard!')
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(row.text()).not.toContain('Copied to clipboard!')
  })

  it('shows no confirmation when the clipboard refuses', async () => {
    writeText.mockRejectedValue(new Error('denied'))
    const row = mountRow()
    await row.get('[data-testid="item-value"]').trigger('click')
    await flushPromises()
    expect(row.text()).not.toContain('Copied to clipboard!')
  })
})

describe('status and settings', () => {
  it.each([
    [{ isAdded: true, isModified: true }, 'New Item'],
    [{ isAdded: false, isModified: true }, 'Modified'],
    [{ isAdded: false, isModified: false }, 'Unchanged'],
  ])('%o -> %s', (flags, label) => {
    expect(mountRow({}, flags).get('[data-testid="item-status"]').attributes('title')).toBe(label)
  })

  it.each([
    ['', true],
    [', also once the project has no provider left', false],
  ])(
    'makes a linked value read-only, and unlinking drops all four link fields but keeps the value%s',
    async (_, hasSecretManagerConfigs) => {
      const link = {
        secretManagerName: 's',
        secretManagerConfigId: 'c',
        secretManagerVersion: '2',
        secretManagerLastSyncAt: '2026-01-01T00:00:00.000Z',
      }
      const row = mountRow(link, { hasSecretManagerConfigs })
      await row.get('button[aria-label="Edit settings"]').trigger('click')
      await flushPromises()
      expect(row.get('textarea').attributes('readonly')).toBeDefined()
      expect(row.text()).toContain('Value is managed by Secret Manager. Disable sync to edit manually.')
      ;(document.getElementById('sync-i1') as HTMLElement).click()
      await flushPromises()
      expect(row.emitted('update:modelValue')!.at(-1)).toEqual([item()])
    },
  )

  it('offers no link without a provider', async () => {
    const row = mountRow()
    await row.get('button[aria-label="Edit settings"]').trigger('click')
    expect(document.getElementById('sync-i1')!.hasAttribute('disabled')).toBe(true)
  })

  it('keeps a half-made link when the panel is closed and opened again', async () => {
    const row = mountRow({}, { hasSecretManagerConfigs: true })
    const settings = () => row.get('button[aria-label="Edit settings"]').trigger('click')
    await settings()
    await flushPromises()
    ;(document.getElementById('sync-i1') as HTMLElement).click()
    await flushPromises()
    expect(row.text()).toContain('No Secret Manager providers configured.')
    await settings()
    await settings()
    await flushPromises()
    expect(document.getElementById('sync-i1')!.getAttribute('aria-checked')).toBe('true')
    expect(row.emitted('update:modelValue')).toBeUndefined()
  })

  it('shows "Pending Save" for an item not yet saved, and who made and changed a saved one', async () => {
    const fresh = mountRow()
    await fresh.get('button[aria-label="Edit settings"]').trigger('click')
    expect(fresh.text()).toContain('Created: Pending Save')
    expect(fresh.text()).toContain('Updated: Pending Save')
    const saved = mountRow({ createdAt: '2026-01-01T00:00:00Z', creator: { name: 'Ann', email: 'ann@example.com' } })
    await saved.get('button[aria-label="Edit settings"]').trigger('click')
    expect(saved.text()).toContain('By: Ann <ann@example.com>')
  })
})
