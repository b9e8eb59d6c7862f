import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { launchInstall, signUpInApp } from "../support/accounts.js";
import { tempDir } from "../support/app.js";
import { answerOpenDialog } from "../support/file-dialog.js";
import {
  addMemberToOrganizationAndTeam,
  createOrganizationWithProject,
  openProjectFromDashboard,
} from "../support/organizations.js";
import { startService } from "../support/service.js";
import { click, waitForText } from "../support/ui.js";

const ORGANIZATION = "Sync Works";
const PROJECT = "billing-api";
const OWNER = { name: "Ada", email: "ada@example.test" };
const MEMBER = { name: "Grace", email: "grace@example.test" };

// The same reading rules as the app's, for the few forms these files use: NAME=value, NAME="quoted".
function entriesOf(text) {
  const entries = {};
  for (const line of text.split("\n")) {
    const match = /^([A-Za-z0-9_.-]+)=(.*)$/.exec(line);
    if (!match) continue;
    const raw = match[2];
    entries[match[1]] = raw.startsWith('"') ? JSON.parse(raw) : raw;
  }
  return entries;
}

async function openSettings(browser) {
  await click(browser, '[data-testid="tab-settings"]');
  await (await browser.$("h3=Local .env File")).waitForDisplayed({ timeout: 30000 });
}

async function button(browser, text) {
  const element = await browser.$(`button=${text}`);
  await element.waitForClickable({ timeout: 30000 });
  return element;
}

/** Settings → Link: answers the native file chooser with the path and waits for the link. */
async function linkFile(browser, filePath) {
  await openSettings(browser);
  await (await button(browser, "Link .env File")).click();
  answerOpenDialog(filePath);
  await waitForText(browser, '[data-testid="settings-sync-success"]', "File linked successfully.");
  await waitForText(browser, '[data-testid="settings-sync-status"]', "Synced");
}

async function pushFile(browser, summary) {
  await (await button(browser, "Push (Local → Remote)")).click();
  await waitForText(browser, '[role="dialog"]', summary);
  await (await browser.$('[role="dialog"]').$("button=Push")).click();
  await waitForText(browser, '[data-testid="settings-sync-success"]', "Changes pushed successfully.");
}

describe("a project kept in step with a .env file on disk", () => {
  let service;
  let owner;
  let member;
  let organizationId;
  const folder = tempDir("kovra-env-");
  const ownerFile = path.join(folder, "owner.env");
  const memberFile = path.join(folder, "member.env");

  before(async () => {
    service = await startService();
    [owner, member] = await Promise.all([launchInstall(), launchInstall()]);
    await signUpInApp(owner, OWNER);
    await signUpInApp(member, MEMBER);
    organizationId = await createOrganizationWithProject(owner.browser, ORGANIZATION, PROJECT);
    await addMemberToOrganizationAndTeam(owner.browser, MEMBER.email, OWNER.email);
    assert.ok(organizationId);
  });

  after(async () => {
    await Promise.all([owner?.close(), member?.close()]);
    service?.stop();
  });

  it("links a file with three entries, pushes them and shows them in the editor", async () => {
    const { browser } = owner;
    writeFileSync(ownerFile, '# local\nAPI_KEY=key-1\nDB_URL="postgres://db/app"\nexport DEBUG=false\n');
    await openProjectFromDashboard(browser, PROJECT);
    await linkFile(browser, ownerFile);
    await pushFile(browser, "3 items to add");

    await click(browser, '[data-testid="tab-config"]');
    await waitForText(browser, '[data-testid="config-count"]', "Config Items (3)");
    const names = await browser.$$('[data-testid="item-name"]').map((element) => element.getText());
    assert.deepEqual(names, ["API_KEY", "DB_URL", "DEBUG"]);
  });

  it("shows a change made on disk, and Save & Sync writes the reviewed values back", async () => {
    const { browser } = owner;
    writeFileSync(ownerFile, 'API_KEY=key-2\nDB_URL="postgres://db/app"\nDEBUG=false\n');
    await openProjectFromDashboard(browser, PROJECT);
    await waitForText(browser, '[data-testid="sync-banner"]', "Local .env file has changed");
    await (await button(browser, "Review Changes")).click();
    await (await browser.$('[data-testid="review-banner"]')).waitForDisplayed({ timeout: 30000 });
    await click(browser, '[data-testid="config-save"]');
    await browser.waitUntil(async () => !(await (await browser.$('[data-testid="review-banner"]')).isExisting()), {
      timeout: 30000,
      timeoutMsg: "review mode never ended",
    });

    assert.deepEqual(entriesOf(readFileSync(ownerFile, "utf8")), {
      API_KEY: "key-2",
      DB_URL: "postgres://db/app",
      DEBUG: "false",
    });
    await openSettings(browser);
    await waitForText(browser, '[data-testid="settings-sync-status"]', "Synced");
  });

  it("shows a second member's push as a remote change, and Pull writes it into the file", async () => {
    writeFileSync(memberFile, "API_KEY=key-from-grace\nNEW_FLAG=on\n");
    await openProjectFromDashboard(member.browser, PROJECT);
    await linkFile(member.browser, memberFile);
    await pushFile(member.browser, "1 item to add");

    const { browser } = owner;
    await click(browser, '[data-testid="nav-organizations"]');
    await click(browser, '[data-testid="nav-dashboard"]');
    await waitForText(browser, '[data-testid="project-row"]', "Remote changed");
    await openProjectFromDashboard(browser, PROJECT);
    await openSettings(browser);
    await waitForText(browser, '[data-testid="settings-sync-status"]', "Remote config changed");
    await (await button(browser, "Pull (Remote → Local)")).click();
    await waitForText(browser, '[data-testid="settings-sync-success"]', "Local file updated from remote.");

    assert.deepEqual(entriesOf(readFileSync(ownerFile, "utf8")), {
      API_KEY: "key-from-grace",
      DB_URL: "postgres://db/app",
      DEBUG: "false",
      NEW_FLAG: "on",
    });
  });
});
