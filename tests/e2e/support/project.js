// Steps on an open project's page: its configuration editor and its Files and Settings tabs.
import assert from 'node:assert/strict'

import { answerSaveDialog } from './file-dialog.js'
import { STEP, click, dialogButton, type, waitForText } from './ui.js'

/** The editor's row of the item named `name`, as an XPath that selectors inside the row can extend. */
export const itemRow = (name) =>
  `//*[@data-testid="config-item-row"][.//*[@data-testid="item-name"][normalize-space(.)="${name}"]]`

/** Pastes `lines` into the empty editor's field and imports them. */
export async function pasteIntoEmptyEditor(browser, lines) {
  // "\uE007" is the Enter key: WebDriver types no bare line feed.
  await (await browser.$('[data-testid="config-empty"] textarea')).setValue(lines.join('\uE007'))
  await click(browser, 'button*=Import .env')
}

/** Opens the Add Item dialog with `opener` (the toolbar's button unless given), fills it in and adds the item. */
export async function addItem(
  browser,
  { name, value, sensitive = false, category },
  opener = 'button[aria-label="Add Item"]',
) {
  await click(browser, opener)
  await type(browser, '#itemName', name)
  if (value) await type(browser, '#itemValue', value)
  if (category) await (await browser.$('#itemCategory')).selectByVisibleText(category)
  if (sensitive) await click(browser, '#itemSensitive')
  await click(browser, dialogButton('Add Item'))
  await (await browser.$('[role="dialog"]')).waitForExist({ reverse: true })
}

/** Opens the item's settings in its row and types `value` as its new value. */
export async function editItemValue(browser, name, value) {
  await click(browser, `${itemRow(name)}//button[@aria-label="Edit settings"]`)
  const field = await browser.$(`${itemRow(name)}//textarea`)
  await field.waitForDisplayed(STEP)
  await field.setValue(value)
}

/** Saves the editor's changes and waits until the save has gone through without an error. */
export async function save(browser) {
  await click(browser, '[data-testid="config-save"]')
  await browser.waitUntil(async () => !(await (await browser.$('[data-testid="unsaved-changes"]')).isExisting()), {
    ...STEP,
    timeoutMsg: 'the save never finished',
  })
  assert.equal(await (await browser.$('[data-testid="config-error"]')).isExisting(), false, 'the save failed')
}

/** Opens the project's Settings tab. */
export async function openSettings(browser) {
  await click(browser, '[data-testid="tab-settings"]')
  await (await browser.$('h3*=Local .env File')).waitForDisplayed(STEP)
}

/** Files tab → Upload File, with `filePath` picked in the dialog; it is not sent yet. */
export async function pickFileToUpload(browser, filePath) {
  await click(browser, '[data-testid="tab-files"]')
  await click(browser, '[data-testid="open-upload"]')
  await (await browser.$('[data-testid="upload-file-input"]')).addValue(filePath)
}

/** Presses the download button `button` of the Files tab and saves the file as `savedPath` in the native chooser. */
export async function downloadTo(browser, button, savedPath) {
  await click(browser, button)
  answerSaveDialog(savedPath)
  await waitForText(browser, '[data-testid="files-success"]', `File saved to ${savedPath}`)
}
