import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, expect, it } from 'vitest'
import type { ConfigItem } from '@/api/records'
import type { ItemConflict } from './save-conflict-merge'
import ConfigConflicts from './ConfigConflicts.vue'

const LONG = `A_${'VERY_LONG_NAME_'.repeat(12)}END`
const item = (id: string, fields: Partial<ConfigItem>): ConfigItem => ({
  id,
  projectId: 'p1',
  name: LONG,
  value: 'v',
  sensitive: false,
  position: 0,
  ...fields,
})
const mine = item('a', { value: 'mine', category: 'db' })
const theirs = item('a', { value: 'theirs', category: 'api' })
const deleted: ItemConflict = { id: 'b', mine: item('b', { name: 'GONE' }), theirs: null, fields: [] }

afterEach(() => {
  document.body.innerHTML = ''
})

const buttonsOf = (row: Element) => [...row.querySelectorAll('button')].map((button) => button.textContent?.trim())

it('names the columns as their buttons, keeps the whole name as tooltip, and moves the focus on after a choice', async () => {
  const wrapper = mount(ConfigConflicts, {
    props: {
      conflicts: [{ id: 'a', mine, theirs, fields: ['value', 'category'] }, deleted],
      items: [mine, deleted.mine!],
    },
    attachTo: document.body,
  })
  expect(wrapper.get('[data-testid="conflict-name"]').attributes('title')).toBe(LONG)
  const rows = () => wrapper.findAll('[data-choice]').map((row) => row.element)
  expect(rows()).toHaveLength(3)
  expect(rows()[0]!.getAttribute('aria-label')).toBe('Value')
  expect(
    [...rows()[0]!.querySelectorAll('[data-testid="conflict-column"]')].map((label) => label.textContent?.trim()),
  ).toEqual(['Mine', 'Theirs'])
  expect(buttonsOf(rows()[0]!)).toEqual(['Keep mine', 'Keep theirs'])

  // The value is settled: the category row takes its place and the focus with it.
  await wrapper
    .findAll('button')
    .find((button) => button.text() === 'Keep theirs')!
    .trigger('click')
  expect(wrapper.emitted('chooseField')).toEqual([['a', 'value', 'theirs']])
  await wrapper.setProps({ conflicts: [{ id: 'a', mine, theirs, fields: ['category'] }, deleted] })
  await flushPromises()
  expect(document.activeElement).toBe(rows()[0]!.querySelector('button'))
  expect(rows()[0]!.getAttribute('aria-label')).toBe('Category')

  // The last row is settled: the focus goes round to the first one left.
  ;(rows()[1]!.querySelector('button') as HTMLElement).click()
  expect(wrapper.emitted('chooseItem')).toEqual([['b', 'mine']])
  await wrapper.setProps({ conflicts: [{ id: 'a', mine, theirs, fields: ['category'] }] })
  await flushPromises()
  expect(document.activeElement).toBe(rows()[0]!.querySelector('button'))
})
