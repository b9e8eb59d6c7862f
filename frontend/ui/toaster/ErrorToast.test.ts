import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import ErrorToast from './ErrorToast.vue'

const writeText = vi.fn<(text: string) => Promise<void>>()

beforeEach(() => {
  vi.useFakeTimers()
  writeText.mockReset()
  vi.stubGlobal('navigator', { clipboard: { writeText } })
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const icon = (toast: ReturnType<typeof mount>) =>
  toast
    .find('button svg')
    .classes()
    .find((name) => name.startsWith('lucide-'))

describe('ErrorToast', () => {
  it('copies exactly the message and shows the check mark for 2 s', async () => {
    writeText.mockResolvedValue()
    const toast = mount(ErrorToast, { props: { message: 'Project not found' } })
    expect(toast.text()).toContain('Error')
    await toast.get('button[aria-label="Copy error message"]').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledExactlyOnceWith('Project not found')
    expect(icon(toast)).toBe('lucide-check-icon')
    vi.advanceTimersByTime(1999)
    await flushPromises()
    expect(icon(toast)).toBe('lucide-check-icon')
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(icon(toast)).toBe('lucide-copy-icon')
  })

  it('keeps the copy icon and logs when the clipboard refuses', async () => {
    writeText.mockRejectedValue(new Error('denied'))
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const toast = mount(ErrorToast, { props: { message: 'x' } })
    await toast.get('button').trigger('click')
    await flushPromises()
    expect(icon(toast)).toBe('lucide-copy-icon')
    expect(log).toHaveBeenCalledWith('Failed to copy:', expect.any(Error))
  })
})
