// @vitest-environment-options {"url": "http://localhost:1420/"}
import { mount } from '@vue/test-utils'
import { beforeEach, expect, it, vi } from 'vitest'
import { OrganizationService } from '@/api/organization-service'
import { TeamService } from '@/api/team-service'
import {
  addUser,
  createWorkspace,
  signInAs,
  useStandInWorkspace,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import { until } from '@/testing/patience'
import OrganizationDetail from './OrganizationDetail.vue'
import OrganizationList from './OrganizationList.vue'
import OrganizationTeams from './OrganizationTeams.vue'

useStandInWorkspace()

const route = vi.hoisted(() => ({ params: { id: '' } }))
vi.mock('vue-router', () => ({ useRoute: () => route, useRouter: () => ({ push: vi.fn() }) }))

// The dialogs are not under test: only whether a screen offers them.
const stubs = Object.fromEntries(
  [
    'Dialog',
    'CreateOrganizationDialog',
    'AddOrganizationMemberDialog',
    'CreateProjectDialog',
    'CreateTeamDialog',
    'AddTeamMemberDialog',
  ].map((name) => [name, true]),
)
const unreachable = () => new Error('Cannot reach the Kovra service at here.')

let owner: WorkspaceUser
let workspace: Workspace

beforeEach(async () => {
  for (const level of ['log', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  owner = await addUser('ann')
  workspace = await createWorkspace(owner)
  route.params.id = workspace.organizationId
})

async function mounted(component: typeof OrganizationList | typeof OrganizationDetail) {
  signInAs(owner)
  const wrapper = mount(component, { global: { stubs } })
  await until(() => expect(wrapper.find('.animate-spin').exists()).toBe(false))
  return wrapper
}

it('shows an organization list that failed to load with Retry, never as empty', async () => {
  vi.spyOn(OrganizationService, 'getOrganizations').mockRejectedValueOnce(unreachable())
  const wrapper = await mounted(OrganizationList)
  expect(wrapper.get('[data-testid="organizations-error"]').text()).toContain(
    'Failed to load organizations: Cannot reach the Kovra service at here.',
  )
  expect(wrapper.text()).not.toContain('No organizations found')

  await wrapper.get('[data-testid="organizations-error"] button').trigger('click')
  await until(() => expect(wrapper.findAll('[data-testid="organization-card"]')).toHaveLength(1))
  expect(wrapper.find('[data-testid="organizations-error"]').exists()).toBe(false)
})

it.each([
  {
    list: 'users',
    fail: () => vi.spyOn(OrganizationService, 'getOrganizationUsers'),
    error: 'users-load-error',
    text: 'Failed to load users: Cannot reach the Kovra service at here.',
    empty: 'No users loaded.',
    loaded: '[data-testid="organization-user"]',
    action: 'invite-member',
  },
  {
    list: 'teams',
    fail: () => vi.spyOn(TeamService, 'getTeams'),
    error: 'teams-load-error',
    text: 'Failed to load teams: Cannot reach the Kovra service at here.',
    empty: 'No teams found.',
    loaded: '[data-testid="team-card"]',
    action: 'new-project',
  },
])("shows an organization's $list that failed to load with Retry, never as empty", async (screen) => {
  screen.fail().mockRejectedValueOnce(unreachable())
  const wrapper = await mounted(OrganizationDetail)
  expect(wrapper.get(`[data-testid="${screen.error}"]`).text()).toContain(screen.text)
  expect(wrapper.text()).not.toContain(screen.empty)
  // Inviting is offered against the members known, a new project in a known team: neither while unknown.
  expect(wrapper.get(`[data-testid="${screen.action}"]`).attributes('disabled')).toBeDefined()

  await wrapper.get(`[data-testid="${screen.error}"] button`).trigger('click')
  await until(() => expect(wrapper.findAll(screen.loaded)).toHaveLength(1))
  expect(wrapper.find(`[data-testid="${screen.error}"]`).exists()).toBe(false)
  expect(wrapper.get(`[data-testid="${screen.action}"]`).attributes('disabled')).toBeUndefined()
})

it('shows no team of the list before when a reload of the teams fails', async () => {
  const wrapper = await mounted(OrganizationDetail)
  await until(() => expect(wrapper.findAll('[data-testid="team-card"]')).toHaveLength(1))

  vi.spyOn(TeamService, 'getTeams').mockRejectedValueOnce(unreachable())
  wrapper.getComponent(OrganizationTeams).vm.$emit('teams-updated')
  await until(() => expect(wrapper.find('[data-testid="teams-load-error"]').exists()).toBe(true))
  expect(wrapper.findAll('[data-testid="team-card"]')).toHaveLength(0)
})
