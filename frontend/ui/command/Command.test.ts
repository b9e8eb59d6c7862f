import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent } from 'vue'
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from '.'

const Fixture = defineComponent({
  components: { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList },
  setup: () => ({ chosen: [] as string[] }),
  template: `
    <Command>
      <CommandInput placeholder="Search" />
      <CommandList>
        <CommandEmpty>No results.</CommandEmpty>
        <CommandGroup heading="People">
          <CommandItem value="elise">Élise Dupont</CommandItem>
          <CommandItem value="bob" @select="chosen.push('bob')">Bob Stone</CommandItem>
        </CommandGroup>
        <CommandGroup heading="Teams">
          <CommandItem value="ops">Operations</CommandItem>
          <CommandItem value="ångström" />
        </CommandGroup>
      </CommandList>
    </Command>`,
})

async function setup() {
  const wrapper = mount(Fixture, { attachTo: document.body })
  await flushPromises()
  const search = async (text: string) => {
    await wrapper.find('input').setValue(text)
    await flushPromises()
  }
  const shownItems = () => wrapper.findAll('[role="option"]').map((item) => item.text())
  const shownGroups = () =>
    wrapper.findAll('[role="group"]').filter((group) => (group.element as HTMLElement).style.display !== 'none').length
  return { wrapper, search, shownItems, shownGroups }
}

describe('Command filter', () => {
  it('finds an accented capital with a plain lower-case letter and hides the group without matches', async () => {
    const { search, shownItems, shownGroups, wrapper } = await setup()
    await search('e')
    expect(shownItems()).toEqual(['Élise Dupont', 'Bob Stone', 'Operations'])
    await search('dupo')
    expect(shownItems()).toEqual(['Élise Dupont'])
    expect(shownGroups()).toBe(1)
    expect(wrapper.text()).not.toContain('No results.')
    wrapper.unmount()
  })

  it('matches an entry without text by its value', async () => {
    const { search, shownItems, wrapper } = await setup()
    await search('angst')
    expect(shownItems()).toEqual(['']) // the entry with no text, found through "ångström"
    wrapper.unmount()
  })

  it('shows the empty text and hides every group when nothing matches', async () => {
    const { search, shownItems, shownGroups, wrapper } = await setup()
    await search('zzz')
    expect(shownItems()).toEqual([])
    expect(shownGroups()).toBe(0)
    expect(wrapper.text()).toContain('No results.')
    wrapper.unmount()
  })

  it('clears the search when an entry is chosen, showing every entry again', async () => {
    const { search, shownItems, wrapper } = await setup()
    await search('bob')
    await wrapper.find('[role="option"]').trigger('click')
    await flushPromises()
    expect((wrapper.vm as unknown as { chosen: string[] }).chosen).toEqual(['bob'])
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('')
    expect(shownItems()).toHaveLength(4)
    wrapper.unmount()
  })
})
