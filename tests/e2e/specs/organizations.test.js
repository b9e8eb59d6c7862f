import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchInstall, signUpInApp } from "../support/accounts.js";
import { apiAccount, startService } from "../support/service.js";
import { choose, click, type, waitForText } from "../support/ui.js";

const ORGANIZATION = "Holmvarden Labs";
const PROJECT = "payments-api";
const SECOND_USER = { name: "Grace", email: "grace@example.test" };

describe("organizations shared between two accounts", () => {
  let service;
  let first;
  let second;
  let organizationId;
  let projectId;

  before(async () => {
    service = await startService();
    [first, second] = await Promise.all([launchInstall(), launchInstall()]);
    await signUpInApp(first, { name: "Ada", email: "ada@example.test" });
    await signUpInApp(second, SECOND_USER);
  });

  after(async () => {
    await Promise.all([first?.close(), second?.close()]);
    service?.stop();
  });

  it("lets the first user create an organization and a project in its general team", async () => {
    const { browser } = first;
    await click(browser, '[data-testid="nav-organizations"]');
    await click(browser, '[data-testid="create-organization-open"]');
    await type(browser, '[data-testid="organization-name"]', ORGANIZATION);
    await click(browser, '[data-testid="create-organization-submit"]');
    await waitForText(browser, '[data-testid="organization-card"]', ORGANIZATION);

    await click(browser, `[data-testid="organization-card"]*=${ORGANIZATION}`);
    await waitForText(browser, '[data-testid="organization-title"]', ORGANIZATION);
    organizationId = new URL(await browser.getUrl()).pathname.split("/").pop();

    await click(browser, '[data-testid="new-project"]');
    await type(browser, '[data-testid="project-name"]', PROJECT);
    await choose(browser, '[data-testid="project-team"]');
    await click(browser, '[data-testid="create-project-submit"]');
    await waitForText(browser, '[data-testid="project-row-name"]', PROJECT);
  });

  it("adds the second user to the organization by e-mail and to the team with the project", async () => {
    const { browser } = first;
    await click(browser, '[data-testid="invite-member"]');
    await type(browser, '[data-testid="member-email"]', SECOND_USER.email);
    await click(browser, '[data-testid="member-search"]');
    await waitForText(browser, '[data-testid="member-found"]', "Ready to add");
    await click(browser, '[data-testid="add-member-submit"]');

    await click(browser, '[data-testid="tab-users"]');
    await waitForText(browser, '[data-testid="organization-user"]', SECOND_USER.email);

    await click(browser, '[data-testid="tab-teams"]');
    await click(browser, '[data-testid="team-toggle"]');
    await waitForText(browser, '[data-testid="team-member"]', "ada@example.test");
    await click(browser, '[data-testid="team-add-member"]');
    await choose(browser, '[data-testid="team-member-user"]', SECOND_USER.email);
    await click(browser, '[data-testid="add-team-member-submit"]');
    await waitForText(browser, '[data-testid="team-member"]', SECOND_USER.email);
  });

  it("lists the project on the second user's dashboard", async () => {
    const { browser } = second;
    // The dashboard loads on every visit.
    await click(browser, '[data-testid="nav-organizations"]');
    await click(browser, '[data-testid="nav-dashboard"]');
    await waitForText(browser, '[data-testid="project-group-name"]', ORGANIZATION);
    await click(browser, `[data-testid="project-row"]*=${PROJECT}`);
    await browser.waitUntil(async () => (await browser.getUrl()).includes("/projects/"), { timeout: 30000 });
    projectId = new URL(await browser.getUrl()).pathname.split("/").pop();
  });

  it("shows a third account nothing of it and refuses its requests", async () => {
    const outsider = await apiAccount("Mallory", "mallory@example.test");
    const projects = await outsider.get("/projects");
    assert.equal(projects.status, 200);
    assert.deepEqual(await projects.json(), []);
    assert.deepEqual(await (await outsider.get("/organizations")).json(), []);
    for (const route of [
      `/organizations/${organizationId}`,
      `/organizations/${organizationId}/users`,
      `/teams?organizationId=${organizationId}`,
      `/projects/${projectId}`,
      `/projects/${projectId}/config`,
    ]) {
      const answer = await outsider.get(route);
      assert.ok([403, 404].includes(answer.status), `${route} answered ${answer.status}`);
    }
  });
});
