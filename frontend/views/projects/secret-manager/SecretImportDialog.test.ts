import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SecretManagerConfig } from '@/api/records'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { encryptConfigValue } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { useSecretManagerStore } from '@/stores/secret-manager-store'
import { toast } from '@/ui/toaster'
import SecretImportDialog from './SecretImportDialog.vue'
import { allowLoadedMachine, until } from '@/testing/patience'

allowLoadedMachine()

// Google is the store's business (tested against the stand-in); here the store answers from a table.
const projectKey = CryptoService.generateProjectKey()
const secrets: Record<string, string[]> = {
  'cfg-a': ['API_KEY', 'db-host', 'DB_PASSWORD', 'redis-url'],
  'cfg-b': ['other'],
}
const unreadable = new Set(['redis-url'])

async function config(id: string, name: string): Promise<SecretManagerConfig> {
  return {
    id,
    name,
    encryptedKey: await encryptConfigValue(projectKey, `{"for":"${id}"}`),
    createdAt: '2026-01-01T00:00:00Z',
  }
}

let configs: SecretManagerConfig[]
beforeEach(async () => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  configs = [await config('cfg-a', 'Production')]
  vi.spyOn(SecretManagerConfigService, 'getConfigs').mockImplementation(async () => configs)
  const store = useSecretManagerStore()
  vi.spyOn(store, 'listSecrets').mockImplementation(async (id, credentials) => {
    expect(credentials).toBe(`{"for":"${id}"}`)
    return [...(secrets[id] ?? [])]
  })
  vi.spyOn(store, 'getSecretValue').mockImplementation(async (_id, _credentials, name) => {
    if (unreadable.has(name)) throw new Error('Failed to fetch secret value: {"error":{"code":404}}')
    return { value: `value of ${name}`, version: '3' }
  })
})
afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

async function openDialog() {
  const wrapper = mount(SecretImportDialog, {
    props: { open: true, projectId: 'p1', decryptedKey: projectKey },
    attachTo: document.body,
  })
  await until(() => expect(dialog()?.textContent).not.toContain('Loading secrets...'))
  return wrapper
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const button = (text: string) =>
  [...dialog().querySelectorAll('button')].find(
    (candidate) => candidate.textContent?.trim() === text,
  ) as HTMLButtonElement
const shownNames = () => [...dialog().querySelectorAll('li label')].map((label) => label.textContent?.trim())
const tick = async (name: string) => {
  ;(document.getElementById(`secret-import-${name}`) as HTMLElement).click()
  await flushPromises()
}
async function search(text: string) {
  const field = dialog().querySelector('input[placeholder="Search secrets..."]') as HTMLInputElement
  field.value = text
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('SecretImportDialog', () => {
  it('with one configuration shows its names without a provider choice; Select All takes only the shown ones', async () => {
    const wrapper = await openDialog()
    expect(dialog().textContent).toContain('Import from Secret Manager')
    expect(dialog().textContent).not.toContain('Provider')
    expect(shownNames()).toEqual(['API_KEY', 'db-host', 'DB_PASSWORD', 'redis-url'])

    await tick('API_KEY')
    await search('db')
    expect(shownNames()).toEqual(['db-host', 'DB_PASSWORD'])
    button('Select All').click()
    await flushPromises()
    expect(dialog().textContent).toContain('Selected: 3')
    button('Deselect All').click()
    await flushPromises()
    expect(dialog().textContent).toContain('Selected: 1')
    await search('nothing-like-it')
    expect(button('Select All').disabled).toBe(true)
    wrapper.unmount()
  })

  it('imports the chosen names in the order chosen and closes', async () => {
    const wrapper = await openDialog()
    await tick('DB_PASSWORD')
    await tick('API_KEY')
    button('Import Selected').click()
    await until(() => expect(wrapper.emitted('done')).toBeDefined())
    await flushPromises()

    const [items] = wrapper.emitted('done')![0] as [Array<Record<string, unknown>>]
    expect(items.map((item) => [item.name, item.value, item.sensitive, item.secretManagerVersion])).toEqual([
      ['DB_PASSWORD', 'value of DB_PASSWORD', true, '3'],
      ['API_KEY', 'value of API_KEY', true, '3'],
    ])
    expect(items[0]).toMatchObject({ secretManagerName: 'DB_PASSWORD', secretManagerConfigId: 'cfg-a' })
    await until(() => expect(wrapper.emitted('update:open')).toEqual([[false]]))
    wrapper.unmount()
  })

  it('hands over what it read, closes and names what it could not read in a warning', async () => {
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => 0)
    const wrapper = await openDialog()
    for (const name of ['API_KEY', 'redis-url', 'db-host']) await tick(name)
    button('Import Selected').click()
    await until(() => expect(wrapper.emitted('update:open')).toEqual([[false]]))

    const [items] = wrapper.emitted('done')![0] as [Array<{ name: string }>]
    expect(items.map((item) => item.name)).toEqual(['API_KEY', 'db-host'])
    expect(warning).toHaveBeenCalledExactlyOnceWith('Could not read 1 of 3 secrets: redis-url')
    expect(console.error).toHaveBeenCalledWith('Failed to fetch value for redis-url', expect.any(Error))
    wrapper.unmount()
  })

  it('closes and warns, handing nothing over, when nothing chosen could be read', async () => {
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => 0)
    const wrapper = await openDialog()
    await tick('redis-url')
    button('Import Selected').click()
    await until(() => expect(wrapper.emitted('update:open')).toEqual([[false]]))
    expect(wrapper.emitted('done')).toBeUndefined()
    expect(warning).toHaveBeenCalledExactlyOnceWith('Could not read 1 of 1 secret: redis-url')
    wrapper.unmount()
  })

  it('offers a provider choice when there are several and lists the chosen one', async () => {
    configs = [await config('cfg-a', 'Production'), await config('cfg-b', 'Staging')]
    const wrapper = await openDialog()
    expect(dialog().querySelector('[aria-label="Provider"]')).not.toBeNull()
    expect(shownNames()).toEqual(secrets['cfg-a'])
    wrapper.unmount()
  })

  it('says so when a provider has no secrets', async () => {
    configs = [await config('cfg-empty', 'Empty')]
    const wrapper = await openDialog()
    expect(dialog().textContent).toContain('No secrets found in this provider.')
    expect(button('Import Selected').disabled).toBe(true)
    wrapper.unmount()
  })
})
