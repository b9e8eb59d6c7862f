import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { Button } from '.'

describe('Button', () => {
  it('looks like variant default, size default when given neither', () => {
    const classes = mount(Button).classes()
    expect(classes).toEqual(expect.arrayContaining(['bg-primary', 'text-primary-foreground', 'h-9', 'px-4', 'py-2']))
    expect(mount(Button).element.tagName).toBe('BUTTON')
  })

  it("lets the caller's class replace the size's height", () => {
    const classes = mount(Button, { props: { size: 'lg', class: 'h-12' } }).classes()
    expect(classes).toContain('h-12')
    expect(classes).not.toContain('h-10')
    expect(classes).toContain('px-8')
  })

  it("renders the element given by as, or the caller's child with asChild", () => {
    expect(mount(Button, { props: { as: 'a' } }).element.tagName).toBe('A')
    const child = mount(Button, { props: { asChild: true, variant: 'link' }, slots: { default: '<span>go</span>' } })
    expect(child.element.tagName).toBe('SPAN')
    expect(child.classes()).toContain('underline-offset-4')
  })
})
