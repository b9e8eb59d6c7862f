import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, expect, it, vi } from 'vitest'
import { CryptoService } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import type { FakeBridge } from '@/testing/fake-bridge'
import type { FakeService } from '@/testing/fake-service'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode, TEST_USER } from '@/testing/fresh-interface'
import { useVaultStore } from '@/stores/vault-store'
import Settings from './Settings.vue'

let bridge: FakeBridge
let service: FakeService
let reload: ReturnType<typeof vi.fn>

beforeEach(async () => {
  ;({ bridge, service } = freshInterface())
  reload = vi.fn()
  vi.stubGlobal('location', { ...window.location, reload })
  await signInWithCode(service)
  const vault = useVaultStore()
  vault.setUserId(TEST_USER.id)
  await vault.initVault('pw')
  await vault.saveRefreshToken('r1')
  MasterKeyService.setMasterKey(CryptoService.generateAesKey())
  service.on('POST /auth/logout', () => json({}))
})

const button = (wrapper: ReturnType<typeof mount>, text: string) =>
  wrapper.findAll('button').find((candidate) => candidate.text().includes(text))!

it('logs out with the vault still open, so its refresh token is cleared, then reloads', async () => {
  const wrapper = mount(Settings)
  await button(wrapper, 'Log Out').trigger('click')
  await flushPromises()
  expect(service.sent('POST /auth/logout')).toHaveLength(1)
  expect(bridge.storedRecord(TEST_USER.id, 'refresh_token')).toBe('')
  expect(useVaultStore().status).toBe('loading')
  expect(MasterKeyService.getMasterKey()).toBeNull()
  expect(reload).toHaveBeenCalledOnce()
})

it('keeps everything when the vault files cannot be removed', async () => {
  bridge.failing.set('nuke_vault', 'permission denied')
  const wrapper = mount(Settings)
  await button(wrapper, 'Delete Data').trigger('click')
  await flushPromises()
  expect(wrapper.get('[data-testid="settings-error"]').text()).toBe('Failed to clear data: permission denied')
  expect(useVaultStore().status).toBe('unlocked')
  expect(MasterKeyService.getMasterKey()).not.toBeNull()
  expect(service.sent('POST /auth/logout')).toHaveLength(0)
  expect(reload).not.toHaveBeenCalled()
})

it('stops a rotation without approved devices before anything is sent or stored', async () => {
  service.on('GET /devices', () =>
    json([{ id: 'd1', name: 'New', publicKey: 'PK', lastActive: '2026-01-01T00:00:00Z' }]),
  )
  const wrapper = mount(Settings)
  const before = (wrapper.get('#settings-public-key').element as HTMLInputElement).value
  await button(wrapper, 'Rotate Master Key').trigger('click')
  await vi.waitFor(() => expect(wrapper.find('[data-testid="settings-error"]').exists()).toBe(true))
  expect(wrapper.get('[data-testid="settings-error"]').text()).toBe('No approved devices found. Cannot rotate keys.')
  expect(wrapper.find('[data-testid="settings-status"]').exists()).toBe(false)
  expect(service.sent('POST /me/rotate-master-key')).toHaveLength(0)
  expect(bridge.storedRecord(TEST_USER.id, 'pending_master_key')).toBeNull()
  expect((wrapper.get('#settings-public-key').element as HTMLInputElement).value).toBe(before)
})

it('shows the public key of the master key held now, also one taken up while the screen is open', async () => {
  const wrapper = mount(Settings)
  const shownKey = () => (wrapper.get('#settings-public-key').element as HTMLInputElement).value
  expect(shownKey()).toBe(MasterKeyService.getMasterKeyPair()!.publicKey)
  const before = shownKey()
  MasterKeyService.setMasterKey(CryptoService.generateAesKey())
  await flushPromises()
  expect(shownKey()).not.toBe(before)
  expect(shownKey()).toBe(MasterKeyService.getMasterKeyPair()!.publicKey)
})
