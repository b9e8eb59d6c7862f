import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, expect, it, vi } from 'vitest'
import { Toaster } from '@/ui/toaster'
import { notify } from './notify'

afterEach(() => vi.useRealTimers())

it('shows an error toast titled "Error" with the message for 8000 ms', async () => {
  vi.useFakeTimers()
  const toaster = mount(Toaster, { attachTo: document.body })
  notify.error('Project not found')
  await flushPromises()
  await vi.advanceTimersByTimeAsync(100)
  expect(document.body.textContent).toContain('ErrorProject not found')
  await vi.advanceTimersByTimeAsync(7800)
  expect(document.body.textContent).toContain('Project not found')
  await vi.advanceTimersByTimeAsync(1000)
  expect(document.body.textContent).not.toContain('Project not found')
  toaster.unmount()
})
