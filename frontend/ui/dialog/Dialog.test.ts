import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent } from 'vue'
import { Dialog, DialogContent, DialogTitle, DialogTrigger } from '.'

const Fixture = defineComponent({
  components: { Dialog, DialogContent, DialogTitle, DialogTrigger },
  template: `
    <Dialog>
      <DialogTrigger id="opener">Open</DialogTrigger>
      <DialogContent class="max-w-sm"><DialogTitle>Rename</DialogTitle><input id="field" /></DialogContent>
    </Dialog>`,
})

describe('Dialog', () => {
  it('closes on Escape and gives focus back to the element that opened it', async () => {
    const wrapper = mount(Fixture, { attachTo: document.body })
    const opener = document.getElementById('opener')!
    opener.focus()
    await wrapper.find('#opener').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    expect(dialog.className).toContain('max-w-sm')
    expect(dialog.className).not.toContain('max-w-lg')
    expect(dialog.contains(document.activeElement)).toBe(true)
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
    expect(document.activeElement).toBe(opener)
    wrapper.unmount()
  })
})
