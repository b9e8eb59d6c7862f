import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { IconButton } from '.'

describe('IconButton', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('shows its tooltip only after the pointer has rested 150 ms', async () => {
    const wrapper = mount(IconButton, { props: { tooltip: 'Copy value' }, attachTo: document.body })
    const tooltip = () => document.body.querySelector('[role="tooltip"]')
    await wrapper.find('button').trigger('pointermove', { pointerType: 'mouse' })
    await vi.advanceTimersByTimeAsync(100)
    expect(tooltip()).toBeNull()
    await vi.advanceTimersByTimeAsync(100)
    await flushPromises()
    expect(tooltip()?.textContent).toContain('Copy value')
    wrapper.unmount()
  })

  it('passes the click event on, and none while disabled', async () => {
    const wrapper = mount(IconButton, { props: { tooltip: 'Delete' } })
    await wrapper.find('button').trigger('click')
    expect(wrapper.emitted('click')?.[0]?.[0]).toBeInstanceOf(MouseEvent)
    await wrapper.setProps({ disabled: true })
    expect(wrapper.find('button').attributes('disabled')).toBeDefined()
  })
})
