import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import AddCategoryDialog from './AddCategoryDialog.vue'
import AddItemDialog from './AddItemDialog.vue'
import EnvImportDialog from './EnvImportDialog.vue'
import RenameCategoryDialog from './RenameCategoryDialog.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

/** Mounts a dialog under a host that keeps its open flag, as the editor does, and records its events. */
function host(dialog: object, props: Record<string, unknown> = {}) {
  const open = ref(true)
  const events: unknown[][] = []
  const extra = ref(props)
  const Host = defineComponent({
    setup: () => () =>
      h(dialog, {
        ...extra.value,
        open: open.value,
        'onUpdate:open': (value: boolean) => (open.value = value),
        onDone: (...args: unknown[]) => events.push(args),
      }),
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { wrapper, open, events, extra }
}

const input = (id: string) => document.getElementById(id) as HTMLInputElement
async function type(element: HTMLInputElement | HTMLTextAreaElement, text: string) {
  element.value = text
  element.dispatchEvent(new Event('input'))
  await flushPromises()
}
const button = (text: string) =>
  [...document.querySelectorAll('[role="dialog"] button')].find(
    (b) => b.textContent?.trim() === text,
  ) as HTMLButtonElement
async function press(text: string) {
  button(text).click()
  await flushPromises()
}
async function reopen(open: { value: boolean }) {
  open.value = false
  await flushPromises()
  open.value = true
  await flushPromises()
}

describe('AddItemDialog', () => {
  it('adds a name of blanks as typed, without category unless one is chosen, and starts empty again', async () => {
    const { open, events } = host(AddItemDialog, { categories: [] })
    await flushPromises()
    expect(input('itemCategory')).toBeNull()
    expect(button('Add Item').disabled).toBe(true)
    await type(input('itemName'), '  ')
    await type(input('itemValue'), 'v')
    await press('Add Item')
    expect(events).toEqual([[{ name: '  ', value: 'v', sensitive: false }]])
    expect(open.value).toBe(false)
    open.value = true
    await flushPromises()
    expect(input('itemName').value).toBe('')
    expect(input('itemValue').value).toBe('')
  })

  it('offers the categories and sends the one chosen; Enter submits', async () => {
    const { events } = host(AddItemDialog, { categories: ['db', 'api'] })
    await flushPromises()
    const select = input('itemCategory') as unknown as HTMLSelectElement
    expect([...select.options].map((o) => o.text)).toEqual(['No category', 'db', 'api'])
    select.value = 'api'
    select.dispatchEvent(new Event('change'))
    document.getElementById('itemSensitive')!.click()
    await type(input('itemName'), 'KEY')
    input('itemName').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    await flushPromises()
    expect(events).toEqual([[{ name: 'KEY', value: '', sensitive: true, category: 'api' }]])
  })
})

describe('AddCategoryDialog', () => {
  it('trims the name, refuses an existing one silently, and tells case apart', async () => {
    const { open, events } = host(AddCategoryDialog, { existingCategories: ['Database'] })
    await flushPromises()
    await type(input('categoryName'), '  Database ')
    await press('Add Category')
    expect(events).toEqual([])
    expect(open.value).toBe(true)
    expect(document.querySelector('[role="dialog"]')!.textContent).not.toMatch(/exists/i)
    await type(input('categoryName'), ' database ')
    await press('Add Category')
    expect(events).toEqual([['database']])
    expect(open.value).toBe(false)
    open.value = true
    await flushPromises()
    expect(input('categoryName').value).toBe('')
  })
})

describe('RenameCategoryDialog', () => {
  it('starts from the current name at every opening, whatever was typed before', async () => {
    const { open, events, extra } = host(RenameCategoryDialog, { categoryName: 'db' })
    await flushPromises()
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain('Enter a new name for the category "db".')
    expect(input('newCategoryName').value).toBe('db')
    await type(input('newCategoryName'), 'typed')
    open.value = false
    extra.value = { categoryName: 'api' }
    await flushPromises()
    open.value = true
    await flushPromises()
    expect(input('newCategoryName').value).toBe('api')
    await type(input('newCategoryName'), '   ')
    expect(button('Rename').disabled).toBe(true)
    await type(input('newCategoryName'), ' web ')
    await press('Rename')
    expect(events).toEqual([['api', 'web']])
  })
})

describe('EnvImportDialog', () => {
  const area = () => document.querySelector('[role="dialog"] textarea') as HTMLTextAreaElement

  it('imports one entry per name with its last value, sensitive unless switched off, then resets', async () => {
    const { open, events } = host(EnvImportDialog)
    await flushPromises()
    await type(area(), 'A=1\n# note\nB="two words"\nA=3')
    await press('Import')
    expect(events).toEqual([
      [
        [
          { name: 'A', value: '3' },
          { name: 'B', value: 'two words' },
        ],
        true,
      ],
    ])
    await reopen(open)
    expect(area().value).toBe('')
    document.getElementById('markSensitive')!.click()
    await type(area(), 'C=c')
    await press('Import')
    expect(events[1]).toEqual([[{ name: 'C', value: 'c' }], false])
    await reopen(open)
    expect(document.getElementById('markSensitive')!.getAttribute('data-state')).toBe('checked')
  })

  it('closes without importing when the text holds no entry', async () => {
    const { open, events } = host(EnvImportDialog)
    await flushPromises()
    await type(area(), '# only a comment\nnot an entry')
    await press('Import')
    expect(events).toEqual([])
    expect(open.value).toBe(false)
  })
})
