import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchInstall, signUpInApp } from "../support/accounts.js";
import { addGoogleSecret, googleServiceAccount } from "../support/google.js";
import {
  addMemberToOrganizationAndTeam,
  createOrganizationWithProject,
  openProjectFromDashboard,
} from "../support/organizations.js";
import { apiAccount, startService } from "../support/service.js";
import { click, type, waitForText } from "../support/ui.js";

const ORGANIZATION = "Fjord Systems";
const PROJECT = "billing-api";
const GOOGLE_PROJECT = "fjord-prod";
const OWNER = { name: "Ada", email: "ada@example.test" };
const MEMBER = { name: "Grace", email: "grace@example.test" };
const STEP = { timeout: 30000 };

/** The row of one configuration item, found by the item's name. */
async function itemRow(browser, name) {
  const rows = await browser.$$('[data-testid="config-item-row"]');
  for (const row of rows) {
    if ((await (await row.$('[data-testid="item-name"]')).getText()) === name) return row;
  }
  throw new Error(`no row for ${name}`);
}

async function storedItems(email, name, projectId) {
  const account = await apiAccount(name, email);
  return (await account.get(`/projects/${projectId}/config`)).json();
}

describe("Secret Manager: a provider, an import and a sync", () => {
  let service;
  let owner;
  let member;
  let projectId;

  before(async () => {
    service = await startService();
    [owner, member] = await Promise.all([launchInstall(), launchInstall()]);
    await signUpInApp(owner, OWNER);
    await signUpInApp(member, MEMBER);
    await createOrganizationWithProject(owner.browser, ORGANIZATION, PROJECT);
    await addMemberToOrganizationAndTeam(owner.browser, MEMBER.email, OWNER.email);
    await addGoogleSecret(GOOGLE_PROJECT, "DATABASE_URL", "postgres://db.internal/billing");
    await addGoogleSecret(GOOGLE_PROJECT, "STRIPE_KEY", "sk_live_first");
  });

  after(async () => {
    await Promise.all([owner?.close(), member?.close()]);
    service?.stop();
  });

  it("lets the administrator add a provider whose key passes the connection test", async () => {
    const { browser } = owner;
    const credentials = await googleServiceAccount(GOOGLE_PROJECT);
    projectId = await openProjectFromDashboard(browser, PROJECT);
    await click(browser, '[data-testid="tab-providers"]');
    await waitForText(browser, "section", "No Secret Manager configurations found.");
    await click(browser, "button*=Add Configuration");
    await type(browser, "#secret-manager-name", "Production");
    // Typed key by key, a 2 KB key file takes long; a paste lands in the field at once.
    await browser.execute((text) => {
      const field = document.getElementById("secret-manager-key");
      field.value = text;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }, credentials);
    await click(browser, "button*=Test Connection");
    await waitForText(browser, '[role="status"]', "Connection Successful! Found 2 secrets.");
    await click(browser, '//button[normalize-space()="Save"]');
    await (await browser.$('[aria-label="Production"] [aria-label="Connected"]')).waitForDisplayed(STEP);

    const [config] = await (await (await apiAccount(OWNER.name, OWNER.email)).get(`/projects/${projectId}/secret-managers`)).json();
    assert.equal(config.name, "Production");
    assert.ok(!config.encryptedKey.includes("PRIVATE KEY"), "the service holds the key only encrypted");
  });

  it("lets a member import two secrets into the editor and save them linked", async () => {
    const { browser } = member;
    await openProjectFromDashboard(browser, PROJECT);
    await click(browser, 'button[aria-label="From Secret Manager"]');
    await click(browser, "#secret-import-DATABASE_URL");
    await click(browser, "#secret-import-STRIPE_KEY");
    await waitForText(browser, '[role="dialog"]', "Selected: 2");
    await click(browser, "button*=Import Selected");
    await (await browser.$('[role="dialog"]')).waitForExist({ ...STEP, reverse: true });
    await waitForText(browser, '[data-testid="item-name"]', "STRIPE_KEY");
    await click(browser, '[data-testid="config-save"]');
    await (await browser.$('[data-testid="unsaved-changes"]')).waitForExist({ ...STEP, reverse: true });

    const items = await storedItems(MEMBER.email, MEMBER.name, projectId);
    const byName = Object.fromEntries(items.map((item) => [item.name, item]));
    for (const name of ["DATABASE_URL", "STRIPE_KEY"]) {
      assert.equal(byName[name].secretManagerName, name);
      assert.equal(byName[name].secretManagerVersion, "1");
      assert.equal(byName[name].sensitive, true);
    }
    assert.notEqual(byName.STRIPE_KEY.value, "sk_live_first", "values reach the service only encrypted");
  });

  it("brings a secret's new version into its row with Sync", async () => {
    assert.equal(await addGoogleSecret(GOOGLE_PROJECT, "STRIPE_KEY", "sk_live_second"), "2");
    const { browser } = member;
    const row = await itemRow(browser, "STRIPE_KEY");
    await (await row.$('button[aria-label="Edit settings"]')).click();
    const sync = await row.$("button*=Sync");
    await sync.waitForClickable(STEP);
    await sync.click();
    await browser.waitUntil(async () => (await row.getText()).includes("(v2)"), {
      ...STEP,
      timeoutMsg: "the row never showed version 2",
    });
    await (await row.$('button[aria-label="Toggle visibility"]')).click();
    await browser.waitUntil(
      async () => (await (await row.$('[data-testid="item-value"]')).getText()).includes("sk_live_second"),
      { ...STEP, timeoutMsg: "the synced value never showed" },
    );
    await click(browser, '[data-testid="config-save"]');
    await (await browser.$('[data-testid="unsaved-changes"]')).waitForExist({ ...STEP, reverse: true });
    const synced = (await storedItems(MEMBER.email, MEMBER.name, projectId)).find((item) => item.name === "STRIPE_KEY");
    assert.equal(synced.secretManagerVersion, "2");
  });
});
