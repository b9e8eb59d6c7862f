import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, ref } from 'vue'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '.'

const Fixture = defineComponent({
  components: { Select, SelectContent, SelectItem, SelectTrigger, SelectValue },
  setup: () => ({ role: ref<string>() }),
  template: `
    <Select v-model="role">
      <SelectTrigger class="w-40"><SelectValue placeholder="Choose a role" /></SelectTrigger>
      <SelectContent>
        <SelectItem value="admin">Admin</SelectItem>
        <SelectItem value="member">Member</SelectItem>
      </SelectContent>
    </Select>`,
})

describe('Select', () => {
  it('shows the placeholder, opens its list in the page body and takes the chosen value', async () => {
    const wrapper = mount(Fixture, { attachTo: document.body })
    const trigger = wrapper.find('button')
    expect(trigger.text()).toBe('Choose a role')
    expect(trigger.classes()).toContain('w-40')
    expect(trigger.classes()).not.toContain('w-full')
    await trigger.trigger('pointerdown', { button: 0, pointerType: 'mouse' })
    await flushPromises()
    const options = [...document.body.querySelectorAll('[role="option"]')] as HTMLElement[]
    expect(options.map((option) => option.textContent?.trim())).toEqual(['Admin', 'Member'])
    options[1]!.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerType: 'mouse' }))
    await flushPromises()
    expect((wrapper.vm as unknown as { role: string }).role).toBe('member')
    wrapper.unmount()
  })
})
