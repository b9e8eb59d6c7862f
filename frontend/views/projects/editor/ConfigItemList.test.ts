import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ConfigItem } from '@/api/records'
import ConfigItemList from './ConfigItemList.vue'

// A scroll area 500 px high at the top of the page; each entry of the list is 50 px high, stacked from 0.
const VIEW = 500
const ENTRY = 50

const items = (count: number, from = 0): ConfigItem[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `id-${from + i}`,
    projectId: 'p1',
    name: `NAME_${from + i}`,
    value: 'v',
    sensitive: true,
    position: from + i,
  }))

class FakeObserver {
  static last: FakeObserver
  observed = new Set<Element>()
  constructor(readonly report: IntersectionObserverCallback) {
    FakeObserver.last = this
  }
  observe(element: Element) {
    this.observed.add(element)
  }
  unobserve(element: Element) {
    this.observed.delete(element)
  }
  disconnect() {
    this.observed.clear()
  }
}

/** Tells the list that an entry came near the view or left it, as the browser's observer would. */
async function observerReports(entry: Element, isIntersecting: boolean) {
  FakeObserver.last.report([{ target: entry, isIntersecting } as IntersectionObserverEntry], FakeObserver.last as never)
  await flushPromises()
}

function openList(list: ConfigItem[]) {
  const scroller = document.createElement('div')
  scroller.style.overflowY = 'auto'
  document.body.append(scroller)
  vi.spyOn(scroller, 'getBoundingClientRect').mockReturnValue({ top: 0, bottom: VIEW } as DOMRect)
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const index = this.hasAttribute('data-sortable-key') ? [...this.parentElement!.children].indexOf(this) : 0
    return { top: index * ENTRY, bottom: (index + 1) * ENTRY } as DOMRect
  })
  return mount(ConfigItemList, {
    props: { items: list, snapshot: new Map(), decryptedKey: 'k', hasSecretManagerConfigs: false, categories: [] },
    attachTo: scroller,
  })
}

const entries = () => [...document.querySelectorAll('[data-sortable-key]')]
const entryOf = (id: string) => document.querySelector(`[data-sortable-key="${id}"]`)!
const rowNames = () => [...document.querySelectorAll('[data-testid="item-name"]')].map((name) => name.textContent)

beforeEach(() => {
  setActivePinia(createPinia())
  vi.stubGlobal('IntersectionObserver', FakeObserver)
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('a long list', () => {
  it('keeps an entry for every item but makes rows only near the view, and the rest as they come near', async () => {
    openList(items(100))
    await flushPromises()
    expect(entries().map((entry) => entry.getAttribute('data-sortable-key'))).toEqual(items(100).map((item) => item.id))
    // The view and one view's height above and below it: entries 0 to 20 reach into 0..1000 px.
    expect(rowNames()).toEqual(items(21).map((item) => item.name))
    expect(FakeObserver.last.observed.has(entryOf('id-60'))).toBe(true)
    expect(FakeObserver.last.observed.has(entryOf('id-0'))).toBe(false)

    await observerReports(entryOf('id-60'), true)
    expect(rowNames()).toContain('NAME_60')
    expect(entryOf('id-61').children).toHaveLength(0)
  })

  it('keeps a row, and what was done in it, once it leaves the view', async () => {
    openList(items(100))
    await flushPromises()
    const first = entryOf('id-0')
    ;(first.querySelector('button[aria-label="Toggle visibility"]') as HTMLElement).click()
    await flushPromises()
    await observerReports(first, false)
    expect(first.querySelector('[data-testid="item-value"]')!.textContent).toContain('v')
  })

  it('makes the rows of items that join the list in view at once, before any scrolling', async () => {
    const wrapper = openList(items(3))
    await flushPromises()
    await wrapper.setProps({ items: [...items(3), ...items(2, 3)] })
    await flushPromises()
    expect(rowNames()).toEqual(['NAME_0', 'NAME_1', 'NAME_2', 'NAME_3', 'NAME_4'])
  })
})
