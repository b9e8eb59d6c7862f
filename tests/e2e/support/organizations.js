// Organizations, their teams and projects, and members added to them, through the app's screens.
import { choose, click, type, waitForText } from './ui.js'

/** Creates the organization and waits until its card is listed; `step` ({ timeout }) holds for every wait. */
export async function createOrganization(browser, organization, step) {
  await click(browser, '[data-testid="nav-organizations"]', step)
  await click(browser, '[data-testid="create-organization-open"]', step)
  await type(browser, '[data-testid="organization-name"]', organization, step)
  await click(browser, '[data-testid="create-organization-submit"]', step)
  await waitForText(browser, '[data-testid="organization-card"]', organization, step)
}

/** Creates the organization and its project; leaves the organization's page open and returns its id. */
export async function createOrganizationWithProject(browser, organization, project) {
  await createOrganization(browser, organization)
  await click(browser, `[data-testid="organization-card"]*=${organization}`)
  await waitForText(browser, '[data-testid="organization-title"]', organization)
  const organizationId = new URL(await browser.getUrl()).pathname.split('/').pop()

  await click(browser, '[data-testid="new-project"]')
  await type(browser, '[data-testid="project-name"]', project)
  await choose(browser, '[data-testid="project-team"]')
  await click(browser, '[data-testid="create-project-submit"]')
  await waitForText(browser, '[data-testid="project-row-name"]', project)
  return organizationId
}

/** From the open organization's Teams tab: creates the team and waits until its card is listed (`step` as above). */
export async function createTeam(browser, team, step) {
  await click(browser, '[data-testid="new-team"]', step)
  await type(browser, '[data-testid="team-name"]', team, step)
  await click(browser, '[data-testid="create-team-submit"]', step)
  await waitForText(browser, '[data-testid="team-card"]', team, step)
}

/** From the open organization's page: adds the user by e-mail (as `role`, "Member" by default) and then to its team. */
export async function addMemberToOrganizationAndTeam(browser, email, ownerEmail, role) {
  await click(browser, '[data-testid="invite-member"]')
  await type(browser, '[data-testid="member-email"]', email)
  await click(browser, '[data-testid="member-search"]')
  await waitForText(browser, '[data-testid="member-found"]', 'Ready to add')
  if (role) await choose(browser, '[data-testid="member-role"]', role)
  await click(browser, '[data-testid="add-member-submit"]')

  await click(browser, '[data-testid="tab-users"]')
  await waitForText(browser, '[data-testid="organization-user"]', email)

  await click(browser, '[data-testid="tab-teams"]')
  await click(browser, '[data-testid="team-toggle"]')
  await waitForText(browser, '[data-testid="team-member"]', ownerEmail)
  await click(browser, '[data-testid="team-add-member"]')
  await choose(browser, '[data-testid="team-member-user"]', email)
  await click(browser, '[data-testid="add-team-member-submit"]')
  await waitForText(browser, '[data-testid="team-member"]', email)
}

/** Shows the dashboard by way of another page: it loads afresh on every visit, never while it stays open. */
export async function showDashboard(browser) {
  await click(browser, '[data-testid="nav-organizations"]')
  await click(browser, '[data-testid="nav-dashboard"]')
}

/**
 * Opens the project from a freshly loaded dashboard and waits until its configuration has loaded: controls shown
 * while loading are replaced, and typing into one fails. Returns the project's id.
 */
export async function openProjectFromDashboard(browser, project) {
  await showDashboard(browser)
  await click(browser, `[data-testid="project-row"]*=${project}`)
  await (await browser.$('[data-testid="project-config"]')).waitForDisplayed({ timeout: 60000 })
  await browser.waitUntil(async () => !(await (await browser.$('[data-testid="config-loading"]')).isExisting()), {
    timeout: 30000,
    timeoutMsg: "the project's configuration never finished loading",
  })
  return new URL(await browser.getUrl()).pathname.split('/').pop()
}
