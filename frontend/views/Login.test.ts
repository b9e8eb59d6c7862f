import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildSettings } from '@/api/build-settings'
import type { FakeBridge } from '@/testing/fake-bridge'
import { type FakeService, json } from '@/testing/fake-service'
import { freshInterface } from '@/testing/fresh-interface'
import Login from './Login.vue'

let bridge: FakeBridge
let service: FakeService

beforeEach(() => {
  ;({ bridge, service } = freshInterface())
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const button = (login: ReturnType<typeof mount>, label: string) => {
  const found = login.findAll('button').find((candidate) => candidate.text() === label)
  if (!found) throw new Error(`no button "${label}"`)
  return found
}

async function atCodeStep() {
  const login = mount(Login)
  await button(login, 'Sign in with GitHub').trigger('click')
  await flushPromises()
  return login
}

async function type(login: ReturnType<typeof mount>, text: string) {
  const field = login.get('input')
  ;(field.element as HTMLInputElement).value = text
  await field.trigger('input')
  return field.element as HTMLInputElement
}

describe('Login', () => {
  it('says why a kept session could not be restored, beside sign-in, and asks to restore it again', async () => {
    const reason = `Cannot reach the Kovra service at ${buildSettings.backendUrl}.`
    const login = mount(Login, { props: { restoreFailure: reason } })
    expect(login.get('[data-testid="restore-failure"]').text()).toContain(reason)
    expect(button(login, 'Sign in with GitHub').exists()).toBe(true)
    await button(login, 'Restore Session').trigger('click')
    expect(login.emitted('retryRestore')).toHaveLength(1)
  })

  it('opens the sign-in page, then asks for the code', async () => {
    const login = await atCodeStep()
    expect(bridge.count('plugin:opener|open_url')).toBe(1)
    expect(login.text()).toContain('Enter Linking Code')
    expect(login.get('input').attributes('placeholder')).toBe('XXXX-XXXX-XXXX')
  })

  it('without a browser, gives the reason and the sign-in address to copy, and still takes the code', async () => {
    bridge.failing.set('plugin:opener|open_url', 'no handler for https')
    const written: string[] = []
    vi.stubGlobal('navigator', { clipboard: { writeText: async (text: string) => void written.push(text) } })
    const login = mount(Login)
    await button(login, 'Sign in with GitHub').trigger('click')
    await flushPromises()
    expect(login.text()).toContain('Failed to open login page: no handler for https')
    const address = `${buildSettings.backendUrl}/auth/login?app=kovra`
    expect(login.get('[data-testid="sign-in-address"]').text()).toBe(address)
    await login.get('button[aria-label="Copy sign-in address"]').trigger('click')
    await flushPromises()
    expect(written).toEqual([address])
    expect(login.find('#linking-code').exists()).toBe(true)
  })

  it('formats the field as typed and refuses an incomplete code by button and by Enter', async () => {
    const login = await atCodeStep()
    expect((await type(login, 'AB12 cd34 EF56 78')).value).toBe('ab12-cd34-ef56')
    expect((await type(login, 'ab12-cd34-ef5g')).value).toBe('ab12-cd34-ef5')
    expect(button(login, 'Link Device').attributes('disabled')).toBeDefined()
    await login.get('form').trigger('submit')
    await flushPromises()
    expect(service.requests).toEqual([])
  })

  it('links the device with a valid code and reports success once', async () => {
    service.on('POST /auth/exchange', () =>
      json({ accessToken: 'a', expiresIn: 3600, refreshToken: 'r', user: { id: 'u', name: 'U', email: 'u@x.io' } }),
    )
    const login = await atCodeStep()
    await type(login, 'abcd1234ef56')
    await login.get('form').trigger('submit')
    // The answer's schema is loaded on first use, which takes longer than a flush of promises.
    await vi.waitFor(() => expect(login.emitted('success')).toBeDefined())
    await flushPromises()
    expect(login.emitted('success')).toHaveLength(1)
  })

  it('shows why the service refused the code, and Back keeps the typed code', async () => {
    service.on('POST /auth/exchange', () => json({ error: 'Invalid or expired code' }, 400))
    const login = await atCodeStep()
    await type(login, 'abcd1234ef56')
    await login.get('form').trigger('submit')
    await flushPromises()
    expect(login.text()).toContain('Invalid or expired code')
    expect(login.emitted('success')).toBeUndefined()

    await button(login, 'Back').trigger('click')
    await button(login, 'Sign in with GitHub').trigger('click')
    await flushPromises()
    expect((login.get('input').element as HTMLInputElement).value).toBe('abcd-1234-ef56')
  })
})
