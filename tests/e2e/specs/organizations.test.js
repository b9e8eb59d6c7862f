import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { assertAccessible, pressOn, SIDEBAR_STOPS, tabStops } from '../support/a11y.js'
import { launchInstall, signUpInApp } from '../support/accounts.js'
import { apiAccount, startService } from '../support/service.js'
import {
  addMemberToOrganizationAndTeam,
  createOrganizationWithProject,
  createTeam,
  showDashboard,
} from '../support/organizations.js'
import { choose, click, controlsUnderDragStrip, waitForText, windowScrolls } from '../support/ui.js'

const ORGANIZATION = 'Holmvarden Labs'
const PROJECT = 'payments-api'
const SECOND_USER = { name: 'Grace', email: 'grace@example.test' }

describe('organizations shared between two accounts', () => {
  let service
  let first
  let second
  let organizationId
  let projectId

  before(async () => {
    service = await startService()
    ;[first, second] = await Promise.all([launchInstall(), launchInstall()])
    await signUpInApp(first, { name: 'Ada', email: 'ada@example.test' })
    await signUpInApp(second, SECOND_USER)
  })

  after(async () => {
    await Promise.all([first?.close(), second?.close()])
    service?.stop()
  })

  it('leaves every control of the dashboard clickable below the window-drag strip', async () => {
    const { browser } = first
    await (await browser.$('h1=Dashboard')).waitForDisplayed()
    await assertAccessible(browser, 'the empty dashboard')
    assert.deepEqual(await controlsUnderDragStrip(browser), [])
    assert.equal(await windowScrolls(browser), false)
    // Pressed just inside its top edge, where the strip used to take the press.
    const button = await browser.$('button*=View Organizations')
    const { height } = await button.getSize()
    await button.click({ y: -Math.floor(height / 2) + 1 })
    await browser.waitUntil(async () => new URL(await browser.getUrl()).pathname === '/organizations', {
      timeout: 10000,
      timeoutMsg: "the press on the button's top edge did not go to the organizations",
    })
  })

  it('lets the first user create an organization and a project in its general team', async () => {
    organizationId = await createOrganizationWithProject(first.browser, ORGANIZATION, PROJECT)
    await assertAccessible(first.browser, "the organization's projects")
  })

  it('adds the second user to the organization by e-mail and to the team with the project', async () => {
    await addMemberToOrganizationAndTeam(first.browser, SECOND_USER.email, 'ada@example.test')
  })

  it("lists the project on the second user's dashboard, which opens it from the keyboard", async () => {
    const { browser } = second
    await showDashboard(browser)
    await waitForText(browser, '[data-testid="project-group-name"]', ORGANIZATION)
    await assertAccessible(browser, 'the dashboard')
    assert.deepEqual(await tabStops(second), {
      stops: [...SIDEBAR_STOPS, 'button View Organizations', 'button View All', `a ${PROJECT}`],
      unindicated: [],
    })
    await pressOn(second, `a=${PROJECT}`, 'Enter')
    await browser.waitUntil(async () => (await browser.getUrl()).includes('/projects/'), { timeout: 30000 })
    projectId = new URL(await browser.getUrl()).pathname.split('/').pop()
  })

  it('lets the second user, a plain member, open the organization from the keyboard and see its projects', async () => {
    const { browser } = second
    await click(browser, '[data-testid="nav-organizations"]')
    await waitForText(browser, '[data-testid="organization-card"]', ORGANIZATION)
    await assertAccessible(browser, 'the organizations')
    assert.deepEqual(await tabStops(second), {
      stops: [...SIDEBAR_STOPS, 'button Create Organization', `a ${ORGANIZATION}`],
      unindicated: [],
    })
    await pressOn(second, `a=${ORGANIZATION}`, 'Enter')
    await waitForText(browser, '[data-testid="organization-title"]', ORGANIZATION)
    assert.match(await browser.$('p*=Role:').getText(), /Role: member$/)
    await waitForText(browser, '[data-testid="project-row-name"]', PROJECT)
    assert.deepEqual(await controlsUnderDragStrip(browser), [])
  })

  it('lets the owner raise the member to admin, who can then create a team with the organization key', async () => {
    await click(first.browser, '[data-testid="tab-users"]')
    await choose(first.browser, `[data-testid="organization-user"] [aria-label="Role of ${SECOND_USER.name}"]`, 'Admin')
    await waitForText(first.browser, '[data-sonner-toast]', `${SECOND_USER.name}'s role updated to admin`)

    const { browser } = second
    await click(browser, '[data-testid="nav-organizations"]')
    await click(browser, `[data-testid="organization-card"]*=${ORGANIZATION}`)
    await waitForText(browser, '[data-testid="organization-title"]', ORGANIZATION)
    assert.match(await browser.$('p*=Role:').getText(), /Role: admin$/)
    await click(browser, '[data-testid="tab-teams"]')
    await createTeam(browser, 'Ops')
    // Each team's row opens with Space (or Enter) and says whether it is open. The closing dialog hands the focus
    // back to its opener as it goes, which would end the round early.
    await (await browser.$('[role="dialog"]')).waitForExist({ reverse: true })
    const { stops, unindicated } = await tabStops(second)
    assert.deepEqual(unindicated, [])
    assert.deepEqual(stops.slice(stops.indexOf('button New Team') + 1), [
      'button General 1 Projects • 2 Members',
      'button Add member to General',
      'button Ops 0 Projects • 1 Members',
      'button Add member to Ops',
    ])
    const ops = `//*[@data-testid="team-card"][.//*[normalize-space(.)="Ops"]]//*[@data-testid="team-toggle"]`
    await pressOn(second, ops, 'Space')
    await browser.waitUntil(async () => (await (await browser.$(ops)).getAttribute('aria-expanded')) === 'true', {
      timeout: 10000,
      timeoutMsg: 'Space did not open the team',
    })
    await waitForText(browser, '[data-testid="team-member"]', SECOND_USER.email)
    await assertAccessible(browser, 'an open team')
  })

  it('lets the owner remove that member from the organization once confirmed', async () => {
    const { browser } = first
    await click(browser, `button[aria-label="Remove ${SECOND_USER.name} from the organization"]`)
    await waitForText(browser, '[role="dialog"]', 'They will also be removed from all teams within this organization.')
    await (await (await browser.$('[role="dialog"]')).$('button=Remove')).click()
    await waitForText(browser, '[data-sonner-toast]', `${SECOND_USER.name} has been removed from the organization`)
    await browser.waitUntil(
      async () =>
        !(await browser.$$('[data-testid="organization-user"]').map((row) => row.getText())).some((row) =>
          row.includes(SECOND_USER.email),
        ),
      { timeout: 30000, timeoutMsg: 'the removed member is still listed' },
    )
  })

  it('shows a third account nothing of it and refuses its requests', async () => {
    const outsider = await apiAccount('Mallory', 'mallory@example.test')
    const projects = await outsider.get('/projects')
    assert.equal(projects.status, 200)
    assert.deepEqual(await projects.json(), [])
    assert.deepEqual(await (await outsider.get('/organizations')).json(), [])
    for (const route of [
      `/organizations/${organizationId}`,
      `/organizations/${organizationId}/users`,
      `/teams?organizationId=${organizationId}`,
      `/projects/${projectId}`,
      `/projects/${projectId}/config`,
    ]) {
      const answer = await outsider.get(route)
      assert.ok([403, 404].includes(answer.status), `${route} answered ${answer.status}`)
    }
  })

  it('wraps names of one long word inside the window wherever they show', async () => {
    const { browser } = first
    const name = (stem) => `${stem}-${'x'.repeat(120)}`
    /** The elements shown by `selector` whose text runs past their own box or past the window's edge. */
    const overflowing = (selector) =>
      browser.execute(
        (selector) =>
          [...document.querySelectorAll(selector)]
            .filter(
              (shown) => shown.scrollWidth > shown.clientWidth || shown.getBoundingClientRect().right > innerWidth,
            )
            .map((shown) => shown.textContent.trim().slice(0, 20)),
        selector,
      )
    await createOrganizationWithProject(browser, name('organization'), name('project'))
    assert.deepEqual(await overflowing('[data-testid="organization-title"]'), [])
    await click(browser, '[data-testid="tab-teams"]')
    await createTeam(browser, name('team'))
    assert.deepEqual(await overflowing('[data-testid="team-card"]'), [])
    await click(browser, '[data-testid="nav-organizations"]')
    await waitForText(browser, '[data-testid="organization-card"]', name('organization'))
    assert.deepEqual(await overflowing('[data-testid="organization-card"]'), [])
    await showDashboard(browser)
    await waitForText(browser, '[data-testid="project-row-name"]', name('project'))
    assert.deepEqual(await overflowing('[data-testid="project-group-name"], [data-testid="project-row-name"]'), [])
    await click(browser, `[data-testid="project-row"]*=${name('project')}`)
    await waitForText(browser, '[data-testid="project-title"]', name('project'))
    assert.deepEqual(await overflowing('[data-testid="project-title"]'), [])
  })
})
