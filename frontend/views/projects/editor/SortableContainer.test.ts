import { mount } from '@vue/test-utils'
import Sortable, { type SortableEvent } from 'sortablejs'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import SortableContainer from './SortableContainer.vue'

interface Entry {
  id: string
  secret: string
}

afterEach(() => {
  document.body.innerHTML = ''
})

/** Two lists of one group, each kept by its host as the editor keeps them. */
function twoLists() {
  const left = ref<Entry[]>([
    { id: 'a', secret: 'value-a' },
    { id: 'b', secret: 'value-b' },
    { id: 'c', secret: 'value-c' },
  ])
  const right = ref<Entry[]>([])
  const list = (model: typeof left, testid: string) =>
    h(
      SortableContainer<Entry>,
      {
        modelValue: model.value,
        itemKey: 'id',
        group: 'g',
        'data-testid': testid,
        'onUpdate:modelValue': (value: Entry[]) => (model.value = value),
      },
      { item: ({ element }: { element: Entry }) => h('span', element.id) },
    )
  const wrapper = mount(defineComponent({ setup: () => () => h('div', [list(left, 'left'), list(right, 'right')]) }), {
    attachTo: document.body,
  })
  const element = (testid: string) => wrapper.get(`[data-testid="${testid}"]`).element as HTMLElement
  return { wrapper, left, right, element }
}

const sorter = (element: HTMLElement) => Sortable.get(element)!.options

describe('SortableContainer', () => {
  it('keeps only keys in the DOM, never the entries', () => {
    const { wrapper } = twoLists()
    expect(wrapper.html()).not.toContain('value-')
    expect(wrapper.findAll('[data-sortable-key]').map((entry) => entry.attributes('data-sortable-key'))).toEqual([
      'a',
      'b',
      'c',
    ])
  })

  it('moves an entry within a list and leaves the DOM to the renderer', async () => {
    const { wrapper, left, element } = twoLists()
    const list = element('left')
    const moved = list.children[0]!
    list.appendChild(moved) // what Sortable did on screen
    sorter(list).onUpdate!({ item: moved, from: list, to: list, oldIndex: 0, newIndex: 2 } as unknown as SortableEvent)
    await wrapper.vm.$nextTick()
    expect(left.value.map((e) => e.id)).toEqual(['b', 'c', 'a'])
    expect([...list.children].map((c) => c.textContent)).toEqual(['b', 'c', 'a'])
  })

  it('hands an entry to another list of the group by its key, arrival before departure', async () => {
    const { wrapper, left, right, element } = twoLists()
    const from = element('left')
    const to = element('right')
    const moved = from.children[1]!
    to.appendChild(moved)
    const event = { item: moved, from, to, oldIndex: 1, newIndex: 0 } as unknown as SortableEvent
    sorter(to).onAdd!(event)
    sorter(from).onRemove!(event)
    await wrapper.vm.$nextTick()
    expect(right.value).toEqual([{ id: 'b', secret: 'value-b' }])
    expect(left.value.map((e) => e.id)).toEqual(['a', 'c'])
    expect([...from.children].map((c) => c.textContent)).toEqual(['a', 'c'])
    expect([...to.children].map((c) => c.textContent)).toEqual(['b'])
  })
})
