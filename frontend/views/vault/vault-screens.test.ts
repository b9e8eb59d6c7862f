import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { confirm, message } from '@/platform/dialog'
import { nukeVault } from '@/platform/native'
import { useVaultStore } from '@/stores/vault-store'
import VaultSetup from './VaultSetup.vue'
import VaultUnlock from './VaultUnlock.vue'

vi.mock('@/platform/native', () => ({ nukeVault: vi.fn(), checkVaultExists: vi.fn() }))
vi.mock('@/platform/dialog', () => ({ message: vi.fn(async () => null), confirm: vi.fn(async () => true) }))

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
})

describe('VaultSetup', () => {
  async function submit(password: string, confirmation: string) {
    const vault = useVaultStore()
    const initVault = vi.spyOn(vault, 'initVault').mockResolvedValue()
    const wrapper = mount(VaultSetup)
    await wrapper.get('#vault-setup-password').setValue(password)
    await wrapper.get('#vault-setup-confirm').setValue(confirmation)
    await wrapper.get('form').trigger('submit')
    await flushPromises()
    return { wrapper, initVault, vault }
  }

  it.each([
    ['7 characters, even when the confirmation differs', '1234567', 'other', 'Password must be at least 8 characters.'],
    ['different confirmation', '12345678', '12345679', 'Passwords do not match.'],
  ])('refuses %s', async (_case, password, confirmation, text) => {
    const { wrapper, initVault } = await submit(password, confirmation)
    expect(wrapper.get('[data-testid="vault-setup-error"]').text()).toBe(text)
    expect(initVault).not.toHaveBeenCalled()
  })

  it.each([
    ['exactly 8 characters', '12345678'],
    ['8 spaces, unchanged', '        '],
    ['4 emoji, which are 8 UTF-16 code units', '😀😀😀😀'],
  ])('creates the vault with %s', async (_case, password) => {
    const { initVault, wrapper } = await submit(password, password)
    expect(initVault).toHaveBeenCalledWith(password)
    expect(wrapper.find('[data-testid="vault-setup-error"]').exists()).toBe(false)
  })

  it("shows this attempt's text above the store's earlier failure", async () => {
    const vault = useVaultStore()
    vault.error = 'Setup failed: disk full'
    const { wrapper } = await submit('short', 'short')
    const lines = wrapper.findAll('p.text-destructive').map((line) => line.text())
    expect(lines).toEqual(['Password must be at least 8 characters.', 'Setup failed: disk full'])
  })

  it('reads "Initializing Vault..." and is disabled while the vault is created', async () => {
    const vault = useVaultStore()
    let finish = () => {}
    vi.spyOn(vault, 'initVault').mockReturnValue(new Promise<void>((resolve) => (finish = resolve)))
    const wrapper = mount(VaultSetup)
    await wrapper.get('#vault-setup-password').setValue('12345678')
    await wrapper.get('#vault-setup-confirm').setValue('12345678')
    await wrapper.get('form').trigger('submit')
    const button = wrapper.get('#vault-setup-submit')
    expect([button.text(), button.attributes('disabled')]).toEqual(['Initializing Vault...', ''])
    finish()
    await flushPromises()
    expect(button.text()).toBe('Create Vault')
  })
})

describe('VaultUnlock', () => {
  it.each([
    ['Ann', 'Welcome back, Ann'],
    [undefined, 'Unlock Vault'],
  ])('greets %s', (userName, title) => {
    const wrapper = mount(VaultUnlock, { props: { userName } })
    expect(wrapper.get('#vault-unlock-title').text()).toBe(title)
  })

  it('Enter unlocks even with an empty field, while the button stays disabled', async () => {
    const vault = useVaultStore()
    const unlockVault = vi.spyOn(vault, 'unlockVault').mockResolvedValue()
    const wrapper = mount(VaultUnlock)
    expect(wrapper.get('#vault-unlock-submit').attributes('disabled')).toBe('')
    await wrapper.get('#vault-unlock-password').trigger('keydown', { key: 'Enter' })
    expect(unlockVault).toHaveBeenCalledWith('')
  })

  it('shows the store error of a failed unlock', () => {
    useVaultStore().error = 'Unlock failed. Incorrect password or corrupt vault.'
    const wrapper = mount(VaultUnlock)
    expect(wrapper.get('[data-testid="vault-store-error"]').text()).toBe(
      'Unlock failed. Incorrect password or corrupt vault.',
    )
  })

  it("reset asks first, then deletes the user's vault and reloads the page", async () => {
    const vault = useVaultStore()
    vault.setUserId('u1')
    const reload = vi.fn()
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload })
    vi.mocked(nukeVault).mockResolvedValue(null)
    const wrapper = mount(VaultUnlock)
    vi.mocked(confirm).mockResolvedValueOnce(false)
    await wrapper.get('#vault-unlock-reset').trigger('click')
    await flushPromises()
    expect(confirm).toHaveBeenCalledWith(expect.stringContaining('cannot be undone'), { title: 'Reset Vault' })
    expect([nukeVault, reload].map((spy) => vi.mocked(spy).mock.calls.length)).toEqual([0, 0])

    await wrapper.get('#vault-unlock-reset').trigger('click')
    await flushPromises()
    expect(nukeVault).toHaveBeenCalledWith('u1')
    expect(reload).toHaveBeenCalled()
  })

  it('a failed reset goes to the native alert and leaves the screen usable', async () => {
    vi.mocked(nukeVault).mockRejectedValue('Permission denied (os error 13)')
    const wrapper = mount(VaultUnlock)
    await wrapper.get('#vault-unlock-password').setValue('pw')
    await wrapper.get('#vault-unlock-reset').trigger('click')
    await flushPromises()
    expect(nukeVault).toHaveBeenCalledWith('')
    expect(message).toHaveBeenCalledWith('Failed to reset: Permission denied (os error 13)')
    expect(wrapper.get('#vault-unlock-submit').text()).toBe('Unlock')
    expect(wrapper.get('#vault-unlock-submit').attributes('disabled')).toBeUndefined()
  })
})
