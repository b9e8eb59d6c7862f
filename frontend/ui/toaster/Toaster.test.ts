import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { toast, Toaster } from '.'

describe('Toaster', () => {
  afterEach(() => toast.dismiss())

  it('shows at most three toasts, newest first, in the bottom-right corner', async () => {
    const wrapper = mount(Toaster, { attachTo: document.body })
    for (let i = 1; i <= 5; i++) toast(`Message ${i}`)
    await flushPromises()
    const list = document.querySelector('[data-sonner-toaster]')!
    expect(list.getAttribute('data-y-position')).toBe('bottom')
    expect(list.getAttribute('data-x-position')).toBe('right')
    const visible = [...document.querySelectorAll('[data-sonner-toast][data-visible="true"]')]
    expect(visible.map((node) => node.textContent?.trim())).toEqual(['Message 5', 'Message 4', 'Message 3'])
    wrapper.unmount()
  })
})
