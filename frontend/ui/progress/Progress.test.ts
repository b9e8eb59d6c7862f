import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { Progress } from '.'

describe('Progress', () => {
  it.each([
    [37, 'translateX(-63%)'],
    [undefined, 'translateX(-100%)'],
    [100, 'translateX(-0%)'],
  ])('value %s shifts the indicator by %s', (modelValue, transform) => {
    const wrapper = mount(Progress, { props: modelValue === undefined ? {} : { modelValue } })
    const indicator = wrapper.element.firstElementChild as HTMLElement
    expect(indicator.style.transform).toBe(transform)
  })
})
