import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { COPIED_FOR_MS, useCopyFeedback } from './copy-feedback'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

it('shows the copied state for 2000 ms once the clipboard took the text', async () => {
  const written: string[] = []
  const { copied, copy } = useCopyFeedback(async (text) => void written.push(text))
  expect(await copy('PUBLIC KEY')).toBe(true)
  expect(written).toEqual(['PUBLIC KEY'])
  expect(copied.value).toBe(true)
  vi.advanceTimersByTime(COPIED_FOR_MS - 1)
  expect(copied.value).toBe(true)
  vi.advanceTimersByTime(1)
  expect(copied.value).toBe(false)
})

it('never shows a copy the clipboard refused, and logs the fixed text only', async () => {
  const log = vi.spyOn(console, 'error').mockImplementation(() => {})
  const { copied, copy } = useCopyFeedback(
    () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
    'Failed to copy recovery phrase',
  )
  expect(await copy('word word word')).toBe(false)
  expect(copied.value).toBe(false)
  expect(log).toHaveBeenCalledWith('Failed to copy recovery phrase', expect.any(DOMException))
})
