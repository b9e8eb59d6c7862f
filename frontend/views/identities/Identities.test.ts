// @vitest-environment-options {"url": "http://localhost:1420/"}
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildSettings } from '@/api/build-settings'
import { CryptoService, type KeyPair } from '@/crypto/crypto-service'
import { keyFingerprint } from '@/crypto/key-fingerprint'
import { MasterKeyService } from '@/crypto/master-key-service'
import { allowLoadedMachine, until } from '@/testing/patience'
import { StandInService, standInBuilt, type StandInAccount } from '@/testing/stand-in-service'
import { useVaultStore } from '@/stores/vault-store'
import { identityRequests } from '@/api/identity-requests'
import { useIdentitySetup } from '../identity/identity-setup'
import { masterKeyOpening } from '@/crypto/sealed-master-key'
import Identities from './Identities.vue'

allowLoadedMachine()

const button = (text: string) =>
  [...document.querySelectorAll('button')].find((element) => element.textContent?.trim() === text) as HTMLButtonElement

describe.skipIf(!standInBuilt)('the devices page against the stand-in service', () => {
  let service: StandInService
  let ann: StandInAccount
  let annEmail: string
  let first: KeyPair
  let masterKey: string

  beforeAll(async () => {
    service = await StandInService.start()
  })
  afterAll(() => service?.stop())

  beforeEach(async () => {
    setActivePinia(createPinia())
    for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
    document.body.innerHTML = ''
    service.route()
    annEmail = `ann-${crypto.randomUUID()}@example.com`
    ann = await service.signIn('Ann', annEmail)
    service.actAs(ann)
    first = CryptoService.generateKeyPair()
    masterKey = CryptoService.generateAesKey()
    MasterKeyService.setMasterKey(masterKey)
    await service.call(ann, 'PUT', '/me/public-key', { publicKey: masterKeyOpening.publicKeyOf(masterKey) })
    await service.call(ann, 'POST', '/devices', {
      name: 'Laptop',
      publicKey: first.publicKey,
      encryptedMasterKey: await CryptoService.encryptKey(first.publicKey, masterKey),
    })
    useVaultStore().publicKey = first.publicKey
  })

  /** Another install of Ann's, with a session of its own. */
  function secondInstall(keys: KeyPair, session: StandInAccount, onCompleted: () => void) {
    let adopted = ''
    const setup = useIdentitySetup({
      requests: identityRequests(buildSettings.backendUrl, () => session.accessToken),
      crypto: { ...masterKeyOpening, encryptKey: (key, value) => CryptoService.encryptKey(key, value) },
      identity: {
        generateRecoveryPhrase: () => MasterKeyService.generateRecoveryPhrase(),
        validateRecoveryPhrase: (phrase) => MasterKeyService.validateRecoveryPhrase(phrase),
        deriveMasterKey: (phrase) => MasterKeyService.deriveMasterKey(phrase),
        setMasterKey: (key) => (adopted = key),
      },
      deviceKeys: () => keys,
      heldMasterPublicKey: () => undefined,
      saveMasterKey: async () => {},
      confirm: async () => true,
      writeClipboard: async () => {},
      onCompleted,
    })
    return { setup, adopted: () => adopted }
  }

  it('approves a waiting second install, which then takes up the master key, and removes it', async () => {
    const second = CryptoService.generateKeyPair()
    const completed = vi.fn()
    const desktopSession = await service.signIn('Ann', annEmail)
    const install = secondInstall(second, desktopSession, completed)
    install.setup.deviceName.value = 'Desktop'
    await install.setup.requestApproval()
    expect(install.setup.step.value).toBe('waiting_approval')
    install.setup.dispose()

    const wrapper = mount(Identities, { attachTo: document.body })
    const deviceNames = () =>
      wrapper.findAll('[data-testid="device-row"]').map((row) => row.attributes('data-device-name'))
    await until(() => expect(deviceNames()).toEqual(['Laptop', 'Desktop']))
    const rows = wrapper.findAll('[data-testid="device-row"]')
    const [laptop, desktop] = rows
    expect(laptop!.find('[data-testid="current-device-badge"]').exists()).toBe(true)
    expect(laptop!.text()).toContain('Verified')
    expect(laptop!.find('button[aria-label="Cannot delete current device"]').attributes('disabled')).toBeDefined()
    expect(desktop!.text()).toContain('Pending Approval')
    const fingerprint = await keyFingerprint(second.publicKey)
    await until(() => expect(desktop!.find('[data-testid="key-fingerprint-value"]').text()).toBe(fingerprint))

    await desktop!
      .findAll('button')
      .find((b) => b.text() === 'Approve')!
      .trigger('click')
    await until(() =>
      expect(document.querySelector('[data-testid="approve-public-key"]')?.textContent?.trim()).toBe(second.publicKey),
    )
    await until(() =>
      expect(document.querySelector('[role="dialog"] [data-testid="key-fingerprint-value"]')?.textContent).toBe(
        fingerprint,
      ),
    )
    button('Approve Access').click()
    await until(() => expect(document.querySelector('[role="dialog"]')).toBeNull())
    await until(() => expect(wrapper.findAll('[data-testid="device-row"]')[1]!.text()).toContain('Verified'))

    const returning = secondInstall(second, desktopSession, completed)
    await returning.setup.checkRegistration()
    expect(completed).toHaveBeenCalledOnce()
    expect(returning.adopted()).toBe(masterKey)

    const desktopId = (await (await service.call(ann, 'GET', '/devices')).json())[1].id as string
    await wrapper.findAll('[data-testid="device-row"]')[1]!.find('button[aria-label="Remove Device"]').trigger('click')
    await until(() => expect(button('Remove Device')).toBeDefined())
    button('Remove Device').click()
    await until(() => expect(deviceNames()).toEqual(['Laptop']))
    const approveAgain = await service.call(ann, 'PUT', `/devices/${desktopId}`, { encryptedMasterKey: 'sealed' })
    expect(approveAgain.status).toBe(404)
    expect((await service.call(desktopSession, 'GET', '/me')).status).toBe(401)
    expect((await service.call(ann, 'GET', '/me')).status).toBe(200)
    wrapper.unmount()
  })

  it('sends nothing when no master key is held, and says why', async () => {
    await service.call(ann, 'POST', '/devices', {
      name: 'Desktop',
      publicKey: CryptoService.generateKeyPair().publicKey,
    })
    MasterKeyService.clear()
    const wrapper = mount(Identities, { attachTo: document.body })
    await until(() => expect(wrapper.findAll('[data-testid="device-row"]')).toHaveLength(2))
    await wrapper.findAll('[data-testid="device-row"]')[1]!.find('button').trigger('click')
    await until(() => expect(button('Approve Access')).toBeDefined())
    button('Approve Access').click()
    await until(() =>
      expect(document.querySelector('[data-testid="approve-error"]')?.textContent).toBe(
        'Your Master Identity Key is not available. Be sure your vault is unlocked.',
      ),
    )
    const devices = await (await service.call(ann, 'GET', '/devices')).json()
    expect(devices[1].encryptedMasterKey).toBeUndefined()
    wrapper.unmount()
  })

  it('shows a failed list in the error box with Retry, never as an empty list', async () => {
    service.actAs({ ...ann, accessToken: 'not-a-token' })
    const wrapper = mount(Identities, { attachTo: document.body })
    await until(() =>
      expect(wrapper.find('[data-testid="devices-error"]').text()).toContain('Error loading devices: Session expired'),
    )
    expect(wrapper.find('[data-testid="devices-error"] button').text()).toBe('Retry')
    expect(wrapper.text()).not.toContain('No devices found')
    wrapper.unmount()
  })
})

describe('shortened ids and keys', async () => {
  const { shorten } = await import('./shorten')
  it.each([
    ['abcdefgh', 8, 'abcdefgh'],
    ['abcdefghi', 8, 'abcdefg...'],
    ['A'.repeat(43) + '=', 16, 'A'.repeat(15) + '...'],
  ])('%s to %i', (text, length, shown) => expect(shorten(text, length)).toBe(shown))
})
