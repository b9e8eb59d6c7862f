import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/api/api-error'
import type { ProjectDetail, SecretManagerConfig } from '@/api/records'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { decryptSecretManagerConfig, encryptConfigValue } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { GoogleSecretManagerClient } from '@/google/secret-manager-client'
import { useSecretManagerStore } from '@/stores/secret-manager-store'
import ProjectProviders from './ProjectProviders.vue'
import SecretManagerForm from './SecretManagerForm.vue'
import { allowLoadedMachine, until } from '@/testing/patience'

allowLoadedMachine()

// Google and the service sit behind their own tested seams; here they answer from tables.
const projectKey = CryptoService.generateProjectKey()
const project = { id: 'p1', name: 'Web' } as ProjectDetail
const goodKey = JSON.stringify({
  type: 'service_account',
  project_id: 'demo',
  private_key_id: 'k1',
  private_key: '-----BEGIN PRIVATE KEY-----\nSTOREDKEYBITS\n-----END PRIVATE KEY-----\n',
  client_email: 'sync@demo.iam.gserviceaccount.com',
  client_id: '1',
  auth_uri: 'https://accounts.google.com/o/oauth2/auth',
  token_uri: 'https://oauth2.googleapis.com/token',
})
const otherKey = goodKey.replace('k1', 'k2')

async function stored(id: string, name: string, credentials = goodKey, createdBy?: SecretManagerConfig['createdBy']) {
  return {
    id,
    name,
    encryptedKey: await encryptConfigValue(projectKey, credentials),
    createdAt: '2026-03-01T10:00:00Z',
    createdBy,
  }
}

let configs: SecretManagerConfig[]
beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  configs = []
  vi.spyOn(SecretManagerConfigService, 'getConfigs').mockImplementation(async () => configs)
  vi.spyOn(SecretManagerConfigService, 'createConfig').mockResolvedValue({})
  vi.spyOn(SecretManagerConfigService, 'updateConfig').mockResolvedValue({})
  vi.spyOn(SecretManagerConfigService, 'deleteConfig').mockResolvedValue()
  vi.spyOn(GoogleSecretManagerClient, 'testConnection').mockResolvedValue(true)
  vi.spyOn(GoogleSecretManagerClient, 'listSecrets').mockResolvedValue(['a', 'b', 'c'])
})
afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

const buttonNamed = (root: Element, text: string) =>
  [...root.querySelectorAll('button')].find(
    (button) => button.textContent?.trim() === text || button.getAttribute('aria-label') === text,
  ) as HTMLButtonElement

async function type(root: Element, selector: string, text: string) {
  const field = root.querySelector(selector) as HTMLInputElement | HTMLTextAreaElement
  field.value = text
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('ProjectProviders', () => {
  it('shows an empty project with its add button, and each configuration with its checked status', async () => {
    const empty = mount(ProjectProviders, { props: { project, decryptedKey: projectKey }, attachTo: document.body })
    await until(() => expect(document.body.textContent).toContain('No Secret Manager configurations found.'))
    expect(buttonNamed(document.body, 'Add Configuration')).toBeDefined()
    empty.unmount()

    configs = [
      await stored('c1', 'Production', goodKey, { name: 'Ann', email: 'ann@x.io' }),
      await stored('c2', 'Lapsed', otherKey, { email: 'bob@x.io' }),
      await stored('c3', 'Orphan', goodKey),
    ]
    const store = useSecretManagerStore()
    vi.spyOn(store, 'testConnection').mockImplementation(async (id, credentials) => {
      if (id === 'c3') throw new Error('Failed to get access token: {"error":"invalid_grant"}')
      return credentials === goodKey
    })
    const wrapper = mount(ProjectProviders, { props: { project, decryptedKey: projectKey }, attachTo: document.body })
    const card = (name: string) => document.querySelector(`[aria-label="${name}"]`)!
    await until(() => expect(document.querySelectorAll('[aria-label="Connection Error"]')).toHaveLength(2))
    expect(card('Production').querySelector('[aria-label="Connected"]')).not.toBeNull()
    expect(card('Production').textContent).toContain('Created by Ann on')
    expect(card('Lapsed').querySelector('[aria-label="Connection Error"]')).not.toBeNull()
    expect(card('Lapsed').textContent).toContain('Created by bob@x.io on')
    expect(card('Lapsed').textContent).toContain('Connection check failed. Check if key is valid/active.')
    expect(card('Orphan').textContent).toContain('Created by Unknown on')
    expect(card('Orphan').querySelector('[aria-label="Connection Error"]')).not.toBeNull()
    expect(console.error).toHaveBeenCalledWith('Failed to check connection for config', 'c3', expect.any(Error))
    wrapper.unmount()
  })

  it('deletes after confirmation, drops that configuration’s caches and loads again', async () => {
    configs = [await stored('c1', 'Production')]
    const store = useSecretManagerStore()
    vi.spyOn(store, 'testConnection').mockResolvedValue(true)
    const cleared = vi.spyOn(store, 'clearCache')
    const wrapper = mount(ProjectProviders, { props: { project, decryptedKey: projectKey }, attachTo: document.body })
    await until(() => expect(buttonNamed(document.body, 'Delete configuration')).toBeDefined())

    buttonNamed(document.body, 'Delete configuration').click()
    await flushPromises()
    expect(document.body.textContent).toContain('Confirm deletion?')
    expect(SecretManagerConfigService.deleteConfig).not.toHaveBeenCalled()
    configs = []
    buttonNamed(document.body, 'Confirm deletion').click()
    await until(() => expect(document.body.textContent).toContain('No Secret Manager configurations found.'))

    expect(SecretManagerConfigService.deleteConfig).toHaveBeenCalledWith('p1', 'c1')
    expect(cleared).toHaveBeenCalledWith('c1')
    wrapper.unmount()
  })

  it('after an edit is saved, drops the cached token and list of that configuration and loads again', async () => {
    configs = [await stored('c1', 'Production')]
    const store = useSecretManagerStore()
    vi.spyOn(store, 'testConnection').mockResolvedValue(true)
    const cleared = vi.spyOn(store, 'clearCache')
    const wrapper = mount(ProjectProviders, { props: { project, decryptedKey: projectKey }, attachTo: document.body })
    await until(() => expect(buttonNamed(document.body, 'Edit configuration')).toBeDefined())
    buttonNamed(document.body, 'Edit configuration').click()
    await until(() => expect(buttonNamed(document.body, 'Test Connection').disabled).toBe(false))
    expect(buttonNamed(document.body, 'Add Configuration')).toBeUndefined()

    buttonNamed(document.body, 'Test Connection').click()
    await until(() => expect(buttonNamed(document.body, 'Save').disabled).toBe(false))
    buttonNamed(document.body, 'Save').click()
    await until(() => expect(buttonNamed(document.body, 'Add Configuration')).toBeDefined())

    expect(SecretManagerConfigService.updateConfig).toHaveBeenCalledTimes(1)
    expect(cleared).toHaveBeenCalledWith('c1')
    expect(SecretManagerConfigService.getConfigs).toHaveBeenCalledTimes(2)
    wrapper.unmount()
  })

  it('keeps a load failure on its error line', async () => {
    vi.mocked(SecretManagerConfigService.getConfigs).mockRejectedValue(new ApiError('Forbidden', 403))
    const wrapper = mount(ProjectProviders, { props: { project, decryptedKey: projectKey }, attachTo: document.body })
    await until(() =>
      expect(document.querySelector('[role="alert"]')?.textContent?.trim()).toBe(
        'Failed to load configurations: ApiError: Forbidden',
      ),
    )
    wrapper.unmount()
  })
})

describe('SecretManagerForm', () => {
  const mountForm = (initialConfig?: SecretManagerConfig) =>
    mount(SecretManagerForm, { props: { project, decryptedKey: projectKey, initialConfig }, attachTo: document.body })

  it.each([
    ['text that is not JSON', '{ "type": ', 'Invalid JSON format'],
    [
      'a key without private key and token URI',
      JSON.stringify({ ...JSON.parse(goodKey), private_key: undefined, token_uri: undefined }),
      'Invalid Service Account Key: private_key: Invalid input, token_uri: Invalid input',
    ],
  ])('refuses %s before asking Google', async (_, text, message) => {
    const wrapper = mountForm()
    await type(document.body, 'textarea', text)
    buttonNamed(document.body, 'Test Connection').click()
    await until(() => expect(document.querySelector('[role="alert"]')?.textContent?.trim()).toBe(message))
    expect(GoogleSecretManagerClient.testConnection).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it('says when the account may not list secrets', async () => {
    vi.mocked(GoogleSecretManagerClient.testConnection).mockResolvedValue(false)
    const wrapper = mountForm()
    await type(document.body, 'textarea', goodKey)
    buttonNamed(document.body, 'Test Connection').click()
    await until(() =>
      expect(document.querySelector('[role="alert"]')?.textContent?.trim()).toBe(
        'Connection test failed. Check permissions or key validity.',
      ),
    )
    expect(buttonNamed(document.body, 'Save').disabled).toBe(true)
    wrapper.unmount()
  })

  it('saves only a tested key: editing the key after a passed test asks for a new test', async () => {
    const wrapper = mountForm()
    await type(document.body, '#secret-manager-name', 'Production')
    expect(buttonNamed(document.body, 'Save').disabled).toBe(true)
    await type(document.body, 'textarea', goodKey)
    buttonNamed(document.body, 'Test Connection').click()
    await until(() => expect(document.body.textContent).toContain('Connection Successful! Found 3 secrets.'))
    expect(buttonNamed(document.body, 'Save').disabled).toBe(false)

    await type(document.body, 'textarea', otherKey)
    expect(buttonNamed(document.body, 'Save').disabled).toBe(true)
    expect(document.body.textContent).not.toContain('Connection Successful!')
    buttonNamed(document.body, 'Test Connection').click()
    await until(() => expect(buttonNamed(document.body, 'Save').disabled).toBe(false))
    buttonNamed(document.body, 'Save').click()
    await until(() => expect(wrapper.emitted('saved')).toHaveLength(1))

    const [projectId, name, encryptedKey] = vi.mocked(SecretManagerConfigService.createConfig).mock.calls[0]!
    expect([projectId, name]).toEqual(['p1', 'Production'])
    expect(await decryptSecretManagerConfig(projectKey, encryptedKey)).toBe(otherKey)
    expect(wrapper.emitted('saved')).toHaveLength(1)
    wrapper.unmount()
  })

  it('edits without showing the stored key; a blank key field keeps it', async () => {
    const config = await stored('c1', 'Production')
    const wrapper = mountForm(config)
    // The stored key is decrypted in the background; the test button waits for it.
    await until(() => expect(buttonNamed(document.body, 'Test Connection').disabled).toBe(false))
    expect(document.body.textContent).toContain('Edit Configuration')
    expect((document.querySelector('#secret-manager-name') as HTMLInputElement).value).toBe('Production')
    expect((document.querySelector('textarea') as HTMLTextAreaElement).value).toBe('')
    expect(document.body.innerHTML).not.toContain('STOREDKEYBITS')

    await type(document.body, '#secret-manager-name', 'Renamed')
    expect(buttonNamed(document.body, 'Save').disabled).toBe(true)
    buttonNamed(document.body, 'Test Connection').click()
    await until(() => expect(buttonNamed(document.body, 'Save').disabled).toBe(false))
    expect(GoogleSecretManagerClient.testConnection).toHaveBeenCalledWith(goodKey)
    buttonNamed(document.body, 'Save').click()
    await until(() => expect(SecretManagerConfigService.updateConfig).toHaveBeenCalled())

    const [, configId, name, encryptedKey] = vi.mocked(SecretManagerConfigService.updateConfig).mock.calls[0]!
    expect([configId, name]).toEqual(['c1', 'Renamed'])
    expect(await decryptSecretManagerConfig(projectKey, encryptedKey)).toBe(goodKey)
    wrapper.unmount()
  })

  it('limits the name to 50 characters', () => {
    const wrapper = mountForm()
    expect(document.querySelector('#secret-manager-name')?.getAttribute('maxlength')).toBe('50')
    wrapper.unmount()
  })
})
