// Small steps through the app's screens, each waiting for its element as a user would.
const STEP = { timeout: 30000 };

export async function click(browser, selector) {
  const element = await browser.$(selector);
  await element.waitForClickable(STEP);
  await element.click();
}

export async function type(browser, selector, text) {
  const element = await browser.$(selector);
  await element.waitForDisplayed(STEP);
  await element.setValue(text);
}

/** Opens a select by its trigger and picks the option whose text contains `text`, or the first one. */
export async function choose(browser, trigger, text) {
  await click(browser, trigger);
  await click(browser, text ? `[role="option"]*=${text}` : '[role="option"]');
}

export async function waitForText(browser, selector, text) {
  await browser.waitUntil(
    async () => (await browser.$$(selector).map((element) => element.getText())).some((shown) => shown.includes(text)),
    { ...STEP, timeoutMsg: `"${text}" never showed in ${selector}` },
  );
}
