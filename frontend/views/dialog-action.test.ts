import { expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { useDialogAction } from './dialog-action'

it('is busy while the action runs, keeps the dialog open with the failure, and closes and calls done on success', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const open = ref(true)
  const done = vi.fn()
  const { busy, error, run } = useDialogAction(open, 'Failed to create team', done)

  let refuse!: (failure: unknown) => void
  const failing = run(() => new Promise((_, reject) => (refuse = reject)))
  expect(busy.value).toBe(true)
  await run(async () => done('a second run while busy'))
  refuse(new Error('Organization key missing'))
  await failing
  expect([busy.value, error.value, open.value]).toEqual([false, 'Organization key missing', true])
  expect(done).not.toHaveBeenCalled()

  await run(() => Promise.reject({}))
  expect(error.value).toBe('Failed to create team')

  await run(async () => {})
  expect([busy.value, error.value, open.value]).toEqual([false, '', false])
  expect(done).toHaveBeenCalledOnce()
})

it('clears the failure when the dialog opens again', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const open = ref(true)
  const { error, run } = useDialogAction(open, 'Delete failed', () => {})
  await run(() => Promise.reject(new Error('gone')))
  open.value = false
  await nextTick()
  expect(error.value).toBe('gone')
  open.value = true
  await nextTick()
  expect(error.value).toBe('')
})
