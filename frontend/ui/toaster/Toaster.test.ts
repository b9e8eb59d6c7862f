import { mount } from '@vue/test-utils'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { toast, Toaster } from '.'

const visibleToasts = () =>
  [...document.querySelectorAll('[data-sonner-toast][data-visible="true"]')].map((node) => node.textContent?.trim())

describe('Toaster', () => {
  // The toast list's script is transformed on first import, which can take seconds on a busy machine.
  beforeAll(() => import('./Toaster.vue'), 60000)
  afterEach(() => toast.dismiss())

  it('shows at most three toasts, newest first, in the bottom-right corner', async () => {
    const wrapper = mount(Toaster, { attachTo: document.body })
    // Raised before the toast list has loaded: none may be lost.
    for (let i = 1; i <= 5; i++) toast(`Message ${i}`)
    await vi.waitFor(() => expect(visibleToasts()).toEqual(['Message 5', 'Message 4', 'Message 3']))
    const list = document.querySelector('[data-sonner-toaster]')!
    expect(list.getAttribute('data-y-position')).toBe('bottom')
    expect(list.getAttribute('data-x-position')).toBe('right')
    wrapper.unmount()
  })

  it('dismisses a toast by the id it answered before the list had shown it', async () => {
    const wrapper = mount(Toaster, { attachTo: document.body })
    const id = toast.warning('Going')
    toast.success('Staying')
    toast.dismiss(id)
    await vi.waitFor(() => expect(visibleToasts()).toEqual(['Staying']))
    wrapper.unmount()
  })
})
