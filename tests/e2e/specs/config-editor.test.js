import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import { assertAccessible, pressOn } from '../support/a11y.js'
import { twoMembersOfOneProject } from '../support/fixtures.js'
import { openProjectFromDashboard } from '../support/organizations.js'
import { addItem, editItemValue, itemRow, pasteIntoEmptyEditor, save } from '../support/project.js'
import { click, dialogButton, type, waitForText } from '../support/ui.js'

const ORGANIZATION = 'Editor Labs'
const PROJECT = 'billing'
const OWNER = { name: 'Ada', email: 'ada.editor@example.test' }
const MEMBER = { name: 'Linus', email: 'linus.editor@example.test' }

async function expandCategories(browser) {
  for (const toggle of await browser.$$('[data-testid="config-category"] button[aria-expanded="false"]'))
    await toggle.click()
}

/** Every row in shown order: name, value (revealed first), whether it was masked, and its category. */
async function readRows(browser) {
  await expandCategories(browser)
  const rows = await browser.$$('[data-testid="config-item-row"]')
  const masked = []
  for (const row of rows) {
    const isMasked = (await row.$('[data-testid="item-value"]').getProperty('textContent')).trim() === '••••••••••••'
    masked.push(isMasked)
    if (isMasked) await row.$('button[aria-label="Toggle visibility"]').click()
  }
  const shown = await browser.execute(() =>
    [...document.querySelectorAll('[data-testid="config-item-row"]')].map((row) => ({
      name: row.querySelector('[data-testid="item-name"]').textContent.trim(),
      value: row.querySelector('[data-testid="item-value"]').textContent.trim(),
      category:
        row.closest('[data-testid="config-category"]')?.querySelector('[data-testid="category-name"]')?.textContent ??
        null,
    })),
  )
  return shown.map((row, index) => ({ ...row, masked: masked[index] }))
}

/** Presses at `from`, moves to `to` in small steps, holds there for `hold` ms and releases. */
async function pointerDrag(browser, from, to, hold = 300) {
  const steps = 12
  const actions = [
    { type: 'pointerMove', duration: 0, x: from.x, y: from.y },
    { type: 'pointerDown', button: 0 },
  ]
  for (let step = 1; step <= steps; step++) {
    actions.push({
      type: 'pointerMove',
      duration: 30,
      x: from.x,
      y: Math.round(from.y + ((to.y - from.y) * step) / steps),
    })
  }
  actions.push({ type: 'pause', duration: hold }, { type: 'pointerUp', button: 0 })
  await browser.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }])
  await browser.releaseActions()
}

async function handlePoint(browser, name) {
  const handle = await browser.$(`[data-testid="config-item-row"]*=${name}`).$('.drag-handle')
  const { x, y } = await handle.getLocation()
  return { x: Math.round(x + 4), y: Math.round(y + 4) }
}

/** Drags a row by its handle, through the sorter's own pointer handling, onto another row. */
async function dragRow(browser, fromName, toName) {
  const target = await browser.$(`[data-testid="config-item-row"]*=${toName}`)
  const size = await target.getSize()
  const to = await target.getLocation()
  await pointerDrag(browser, await handlePoint(browser, fromName), { y: Math.round(to.y + size.height * 0.25) })
}

// By their text content: the driver reads no text of elements that cannot be selected, as sortable entries cannot.
const shownNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="item-name"]')].map((name) => name.textContent))

/** The accessible name of the focused element, or its test id. */
const focused = (browser) =>
  browser.execute(
    () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.dataset.testid ?? null,
  )

/** Whether every entry of the editor's lists inside the scroll area's view shows its row. */
const viewShowsRows = (browser) =>
  browser.execute(() => {
    const view = document.querySelector('main').getBoundingClientRect()
    return [...document.querySelectorAll('[data-testid="project-config"] [data-sortable-key]:empty')].every((entry) => {
      const box = entry.getBoundingClientRect()
      return box.bottom <= view.top || box.top >= view.bottom
    })
  })

/** Scrolls the editor from its top to its end a view at a time, as a user would, waiting for each view's rows. */
async function scrollThroughEditor(browser) {
  await browser.execute(() => (document.querySelector('main').scrollTop = 0))
  for (;;) {
    await browser.waitUntil(() => viewShowsRows(browser), {
      timeout: 10000,
      timeoutMsg: 'rows in view were never shown',
    })
    const atEnd = await browser.execute(() => {
      const main = document.querySelector('main')
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) return true
      main.scrollTop += main.clientHeight
      return false
    })
    if (atEnd) return
  }
}

/** The names of the items without category, in shown order, once every row has been scrolled into view. */
async function uncategorizedNames(browser) {
  await scrollThroughEditor(browser)
  return browser.execute(() =>
    [...document.querySelectorAll('[data-testid="config-item-row"]')]
      .filter((row) => !row.closest('[data-testid="config-category"]'))
      .map((row) => row.querySelector('[data-testid="item-name"]').textContent.trim()),
  )
}

describe("one project's configuration, edited on one install and read on another", () => {
  const installs = twoMembersOfOneProject({
    organization: ORGANIZATION,
    project: PROJECT,
    owner: OWNER,
    member: MEMBER,
  })

  it('lets the owner add five items, two sensitive and one in a category, reorder them and save', async () => {
    const { browser } = installs.owner
    await openProjectFromDashboard(browser, PROJECT)
    await assertAccessible(browser, 'the empty editor')
    await pasteIntoEmptyEditor(browser, ['API_KEY=sk-live-123', 'DB_PASSWORD="p@ss word"'])
    await waitForText(browser, '[data-testid="config-count"]', 'Config Items (2)')

    await click(browser, 'button[aria-label="Add Category"]')
    await type(browser, '#categoryName', 'Database')
    await assertAccessible(browser, 'the Add Category dialog')
    await click(browser, dialogButton('Add Category'))
    await addItem(browser, { name: 'DB_HOST', value: 'db.internal', category: 'Database' })
    await addItem(browser, { name: 'PORT', value: '8080' })
    await addItem(browser, { name: 'DEBUG', value: '' })
    await waitForText(browser, '[data-testid="config-count"]', 'Config Items (5)')

    await dragRow(browser, 'DEBUG', 'API_KEY')
    await browser.waitUntil(
      async () => {
        const names = await shownNames(browser)
        return names.indexOf('DEBUG') < names.indexOf('API_KEY')
      },
      { timeout: 10000, timeoutMsg: 'the drag changed nothing' },
    )
    // The keyboard moves a row as a drag does, and the handle keeps the focus through the list's re-rendering.
    const order = await shownNames(browser)
    const handle = `${itemRow('DB_PASSWORD')}//button[@aria-label="Reorder DB_PASSWORD"]`
    await pressOn(installs.owner, handle, ['Alt', 'ArrowUp'])
    await browser.waitUntil(async () => (await shownNames(browser)).join() !== order.join(), {
      timeout: 10000,
      timeoutMsg: 'Alt+Arrow Up did not move the row',
    })
    const at = order.indexOf('DB_PASSWORD')
    assert.deepEqual(await shownNames(browser), order.toSpliced(at - 1, 2, 'DB_PASSWORD', order[at - 1]))
    assert.equal(await focused(browser), 'Reorder DB_PASSWORD')
    await browser.keys(['Alt', 'ArrowDown'])
    await browser.waitUntil(async () => (await shownNames(browser)).join() === order.join(), {
      timeout: 10000,
      timeoutMsg: 'Alt+Arrow Down did not move the row back',
    })
    await assertAccessible(browser, 'the editor with categories and unsaved changes')

    // Save turns disabled once all is saved; the focus stays in the editor.
    await pressOn(installs.owner, '[data-testid="config-save"]', 'Enter')
    await browser.waitUntil(async () => (await focused(browser)) === 'config-count', {
      timeout: 30000,
      timeoutMsg: 'the focus left the editor after Save',
    })
    assert.equal(await (await browser.$('[data-testid="unsaved-changes"]')).isExisting(), false)
    assert.equal(await (await browser.$('[data-testid="config-error"]')).isExisting(), false, 'the save failed')
  })

  it('shows the member on the second install the same names, values, order and categories', async () => {
    const ownerRows = await readRows(installs.owner.browser)
    assert.deepEqual(
      ownerRows.map((row) => row.name),
      ['DB_HOST', 'DEBUG', 'API_KEY', 'DB_PASSWORD', 'PORT'],
    )
    await openProjectFromDashboard(installs.member.browser, PROJECT)
    const memberRows = await readRows(installs.member.browser)
    assert.deepEqual(memberRows, ownerRows)
    assert.deepEqual(
      memberRows.filter((row) => row.masked).map((row) => row.name),
      ['API_KEY', 'DB_PASSWORD'],
    )
    assert.equal(memberRows.find((row) => row.name === 'DB_PASSWORD').value, 'p@ss word')
    assert.equal(memberRows.find((row) => row.name === 'DB_HOST').category, 'Database')
  })

  it('passes a renamed category and a deleted item on when the member opens the project again', async () => {
    const { browser } = installs.owner
    await click(browser, 'button[aria-label="Rename category"]')
    const field = await browser.$('#newCategoryName')
    await field.waitForDisplayed()
    await field.clearValue()
    await field.setValue('Storage')
    await click(browser, dialogButton('Rename'))
    const port = await browser.$('[data-testid="config-item-row"]*=PORT')
    await (await port.$('button[aria-label="Delete item"]')).click()
    await save(browser)

    await openProjectFromDashboard(installs.member.browser, PROJECT)
    const rows = await readRows(installs.member.browser)
    assert.deepEqual(
      rows.map((row) => [row.name, row.category]),
      [
        ['DB_HOST', 'Storage'],
        ['DEBUG', null],
        ['API_KEY', null],
        ['DB_PASSWORD', null],
      ],
    )
  })

  it("re-applies the owner's change after the member saved, keeping both members' edits of one item", async () => {
    // The owner's list was loaded before the member's save.
    await openProjectFromDashboard(installs.member.browser, PROJECT)
    await editItemValue(installs.member.browser, 'DB_PASSWORD', 'from-linus')
    await save(installs.member.browser)

    const { browser } = installs.owner
    await click(browser, `${itemRow('DB_PASSWORD')}//button[@aria-label="Edit settings"]`)
    await assertAccessible(browser, "an item's settings")
    await click(browser, `${itemRow('DB_PASSWORD')}//*[@role="switch"][starts-with(@id, "sensitive-")]`)
    await click(browser, '[data-testid="config-save"]')
    await waitForText(
      browser,
      '[data-testid="config-error"]',
      "Someone else saved this project's configuration meanwhile.",
    )
    await click(browser, 'button*=Reload and re-apply my changes')
    await (await browser.$('[data-testid="config-error"]')).waitForExist({ timeout: 30000, reverse: true })
    assert.equal(await (await browser.$('[data-testid="config-conflicts"]')).isExisting(), false)
    await save(browser)
    await click(browser, `${itemRow('DB_PASSWORD')}//button[@aria-label="Edit settings"]`)

    await openProjectFromDashboard(installs.member.browser, PROJECT)
    const password = (await readRows(installs.member.browser)).find((one) => one.name === 'DB_PASSWORD')
    assert.deepEqual([password.value, password.masked], ['from-linus', false])
  })

  it('moves rows of a long list past the rows on screen with auto-scroll and into a category, and keeps that order', async () => {
    const { browser } = installs.owner
    const names = Array.from({ length: 300 }, (_, i) => `NAME_${String(i).padStart(3, '0')}`)
    const before = [...(await uncategorizedNames(browser)), ...names]
    await click(browser, 'button[aria-label="Import .env"]')
    const pasted = await browser.$('[role="dialog"] textarea')
    await pasted.waitForDisplayed()
    // Pasted as one piece, as a clipboard would: typing 300 lines key by key takes minutes.
    await browser.execute(
      (area, text) => {
        area.value = text
        area.dispatchEvent(new Event('input'))
      },
      pasted,
      names.map((name) => `${name}=value`).join('\n'),
    )
    await click(browser, dialogButton('Import'))
    await waitForText(browser, '[data-testid="config-count"]', 'Config Items (304)')

    await (await browser.$('[data-testid="config-item-row"]*=NAME_000')).scrollIntoView({ block: 'start' })
    await browser.waitUntil(() => viewShowsRows(browser), {
      timeout: 10000,
      timeoutMsg: 'rows in view were never shown',
    })
    const madeAtStart = (await browser.$$('[data-testid="config-item-row"]')).length
    const main = await browser.$('main')
    const bottom = (await main.getLocation()).y + (await main.getSize()).height
    const from = await handlePoint(browser, 'NAME_000')
    await pointerDrag(browser, from, { x: from.x, y: Math.round(bottom - 6) }, 6000)

    const after = await uncategorizedNames(browser)
    const landed = after.indexOf('NAME_000')
    assert.ok(
      landed > madeAtStart,
      `the row landed at ${landed}, within the ${madeAtStart} rows made when the drag began`,
    )
    assert.deepEqual(
      after.filter((name) => name !== 'NAME_000'),
      before.filter((name) => name !== 'NAME_000'),
    )

    // And from the long list into the category above it.
    await browser.execute(() => (document.querySelector('main').scrollTop = 0))
    await dragRow(browser, 'NAME_001', 'DB_HOST')
    // Read in the page: the driver's element lookup can fail while the lists re-render after a drop.
    await browser.waitUntil(
      () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-testid="config-category"] [data-testid="item-name"]')].some(
            (name) => name.textContent.trim() === 'NAME_001',
          ),
        ),
      { timeout: 10000, timeoutMsg: 'the row never moved into the category' },
    )
    await save(browser)

    await openProjectFromDashboard(installs.member.browser, PROJECT)
    assert.deepEqual(
      await uncategorizedNames(installs.member.browser),
      after.filter((name) => name !== 'NAME_001'),
    )
    await expandCategories(installs.member.browser)
    const categorized = await installs.member.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="config-category"] [data-testid="item-name"]')].map((name) =>
        name.textContent.trim(),
      ),
    )
    assert.deepEqual(categorized.sort(), ['DB_HOST', 'NAME_001'])
  })
})
