import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildSettings } from '@/api/build-settings'
import { useAuthStore } from '@/stores/auth-store'
import { useVaultStore } from '@/stores/vault-store'
import IdentitySetup from './IdentitySetup.vue'

function mountWithDevices(devices: unknown[]) {
  const send = vi.fn(async () => new Response(JSON.stringify(devices), { status: 200 }))
  vi.stubGlobal('fetch', send)
  const vault = useVaultStore()
  vault.publicKey = 'device-pub'
  vault.privateKey = 'device-priv'
  useAuthStore().accessToken = 'held-token'
  return { wrapper: mount(IdentitySetup), send }
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => vi.unstubAllGlobals())

describe('IdentitySetup', () => {
  it('offers only a new identity to an account without devices, asking with the token as held', async () => {
    const { wrapper, send } = mountWithDevices([])
    expect(wrapper.text()).toContain('Checking registration...')
    await flushPromises()
    expect(send).toHaveBeenCalledWith(
      `${buildSettings.backendUrl}/devices`,
      expect.objectContaining({ headers: { Authorization: 'Bearer held-token' } }),
    )
    expect(wrapper.get('h3').text()).toBe('Device Setup')
    expect(wrapper.find('#identity-create').exists()).toBe(true)
    expect(wrapper.find('#identity-recover').exists()).toBe(false)
  })

  it('offers approval, recovery and reset when the account has devices', async () => {
    const { wrapper } = mountWithDevices([{ id: 'd1', name: 'Old', publicKey: 'other', lastActive: '' }])
    await flushPromises()
    expect(wrapper.get('h3').text()).toBe('Add New Device')
    expect(wrapper.text()).toContain('We found existing devices for this account. Choose how to authorize this device.')
    for (const id of ['#identity-approve', '#identity-recover', '#identity-reset']) {
      expect(wrapper.find(id).exists()).toBe(true)
    }
    expect(wrapper.find('#identity-create').exists()).toBe(false)
  })

  it('shows the generated phrase numbered in three columns', async () => {
    const { wrapper } = mountWithDevices([])
    await flushPromises()
    await wrapper.get('#identity-create').trigger('click')
    const words = wrapper.findAll('[data-testid="phrase-word"]').map((word) => word.text())
    expect(words).toHaveLength(12)
    expect(wrapper.get('#identity-phrase').text()).toMatch(/^1\.\s*\S+\s*2\./)
    expect(wrapper.get('#identity-confirm').text()).toBe('I have saved it')
  })
})
