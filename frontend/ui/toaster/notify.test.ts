import { mount } from '@vue/test-utils'
import { afterEach, beforeAll, expect, it, vi } from 'vitest'
import { Toaster } from '@/ui/toaster'
import { toasterWanted } from './toast'
import { notify } from './notify'

// The toast list's script is transformed on first import, which can take seconds on a busy machine.
beforeAll(() => import('./Toaster.vue'), 60000)
afterEach(() => vi.useRealTimers())

it('shows an error toast titled "Error" with the message for 8000 ms', async () => {
  const toaster = mount(Toaster, { attachTo: document.body })
  // The toast list's script loads on real timers; the toast's own life is timed on fake ones.
  toasterWanted.value = true
  await vi.waitFor(() => expect(document.querySelector('[data-sonner-toaster]')).not.toBeNull())
  vi.useFakeTimers()
  notify.error('Project not found')
  await vi.advanceTimersByTimeAsync(100)
  expect(document.body.textContent).toContain('ErrorProject not found')
  await vi.advanceTimersByTimeAsync(7800)
  expect(document.body.textContent).toContain('Project not found')
  await vi.advanceTimersByTimeAsync(1000)
  expect(document.body.textContent).not.toContain('Project not found')
  toaster.unmount()
})
