import { afterEach, describe, expect, it } from 'vitest'
import { keepingFocus } from './focus-return'

function controls() {
  document.body.innerHTML =
    '<button id="control">Save</button><h2 id="fallback" tabindex="-1">List</h2><input id="other">'
  const pick = (id: string) => document.getElementById(id) as HTMLElement
  return { control: pick('control') as HTMLButtonElement, fallback: pick('fallback'), other: pick('other') }
}

afterEach(() => (document.body.innerHTML = ''))

describe('keepingFocus', () => {
  it.each([
    { case: 'the control is usable again', after: 'enabled', focused: 'control' },
    { case: 'the control stays disabled', after: 'disabled', focused: 'fallback' },
    { case: 'the control was removed', after: 'removed', focused: 'fallback' },
  ])('puts the dropped focus back when $case', async ({ after, focused }) => {
    const elements = controls()
    elements.control.focus()
    await keepingFocus(
      () => elements.control,
      () => elements.fallback,
      async () => {
        elements.control.disabled = true
        elements.control.blur()
        if (after === 'enabled') elements.control.disabled = false
        if (after === 'removed') elements.control.remove()
      },
    )
    expect(document.activeElement).toBe(elements[focused as 'control' | 'fallback'])
  })

  it('leaves focus that moved elsewhere meanwhile, and does nothing for an action started without it', async () => {
    const elements = controls()
    elements.control.focus()
    await keepingFocus(
      () => elements.control,
      () => elements.fallback,
      async () => elements.other.focus(),
    )
    expect(document.activeElement).toBe(elements.other)

    elements.other.blur()
    await keepingFocus(
      () => elements.control,
      () => elements.fallback,
      async () => {},
    )
    expect(document.activeElement).toBe(document.body)
  })

  it('returns the focus when the action fails, and passes the failure on', async () => {
    const elements = controls()
    elements.control.focus()
    const failing = keepingFocus(
      () => elements.control,
      () => elements.fallback,
      async () => {
        elements.control.blur()
        throw new Error('refused')
      },
    )
    await expect(failing).rejects.toThrow('refused')
    expect(document.activeElement).toBe(elements.control)
  })
})
