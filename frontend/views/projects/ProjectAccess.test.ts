import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { perUserService } from '@/testing/per-user-service'
import {
  addMember,
  createWorkspace,
  openProject,
  signInAs,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import ProjectAccess from './ProjectAccess.vue'

vi.mock('@/api/project-service', async () => ({
  ProjectService: (await import('@/testing/per-user-service')).perUserService.projectService,
}))
vi.mock('@/api/organization-service', async () => ({
  OrganizationService: (await import('@/testing/per-user-service')).perUserService.organizationService,
}))
vi.mock('@/api/team-service', async () => ({
  TeamService: (await import('@/testing/per-user-service')).perUserService.teamService,
}))
vi.mock('@/vault/auth-store', async () => (await import('@/testing/session-stores')).authStoreModule())
vi.mock('@/vault/vault-store', async () => (await import('@/testing/session-stores')).vaultStoreModule())

// The select list's look is not under test: its options are rendered in place.
const passThrough = (name: string) =>
  defineComponent({
    name,
    setup:
      (_, { slots }) =>
      () =>
        h('div', slots.default?.()),
  })
const stubs = Object.fromEntries(
  [
    'SelectRoot',
    'SelectTrigger',
    'SelectValue',
    'SelectContent',
    'SelectItem',
    'Avatar',
    'AvatarImage',
    'AvatarFallback',
  ].map((name) => [name, passThrough(name)]),
)

let owner: WorkspaceUser, admin: WorkspaceUser, member: WorkspaceUser, opsMember: WorkspaceUser
let workspace: Workspace
let opsTeamId: string

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  perUserService.reset()
  owner = perUserService.addUser('ann')
  admin = perUserService.addUser('dan')
  member = perUserService.addUser('bo')
  opsMember = perUserService.addUser('cy')
  workspace = await createWorkspace(owner)
  await signInAs(owner).createTeam(workspace.organizationId, 'Ops')
  opsTeamId = [...perUserService.teams.keys()].at(-1)!
  // In the project's team, not in Ops: Ops's key reaches Dan only through the organization key.
  await addMember(workspace, owner, admin, 'admin', workspace.teamId)
  await addMember(workspace, owner, member, 'member', workspace.teamId)
  await addMember(workspace, owner, opsMember, 'member', opsTeamId)
})

async function mountAccessAs(user: WorkspaceUser) {
  const { project, projectKey } = await openProject(user, workspace.projectId)
  const wrapper = mount(ProjectAccess, { props: { project, decryptedKey: projectKey }, global: { stubs } })
  await vi.waitFor(() => expect(wrapper.text()).toContain('Teams with Access'))
  return wrapper
}

describe('giving a team access', () => {
  it.each([
    ['a member of that team, through its sealed key', () => owner],
    ['an admin outside that team, through the organization key', () => admin],
  ])(
    'lets the added team open the project with its own key, which it could not before, granted by %s',
    async (_, granter) => {
      await expect(openProject(opsMember, workspace.projectId)).rejects.toThrow()
      const { projectKey } = await openProject(owner, workspace.projectId)

      const wrapper = await mountAccessAs(granter())
      expect(wrapper.get('[data-testid="add-team-card"]').text()).toContain('Ops (2 members)')
      wrapper.findComponent({ name: 'SelectRoot' }).vm.$emit('update:modelValue', opsTeamId)
      await wrapper.vm.$nextTick()
      await wrapper.get('[data-testid="add-team"]').trigger('click')
      await vi.waitFor(() =>
        expect(wrapper.text()).toContain('All teams in this organization already have access to this project.'),
      )
      expect(wrapper.findAll('[data-testid="access-team"]').map((team) => team.text())).toEqual([
        expect.stringContaining('General3 members'),
        expect.stringContaining('Ops2 members'),
      ])

      const opened = await openProject(opsMember, workspace.projectId)
      expect(opened.project.teamId).toBe(opsTeamId)
      expect(opened.projectKey).toBe(projectKey)
    },
  )

  it('shows a plain member both lists with roles but no add controls', async () => {
    const wrapper = await mountAccessAs(member)
    expect(wrapper.find('[data-testid="add-team-card"]').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('All teams in this organization')
    await wrapper.get('[data-testid="access-team"] button').trigger('click')
    expect(wrapper.findAll('[data-testid="access-member"]').map((row) => row.text())).toEqual([
      expect.stringContaining('ann'),
      expect.stringContaining('dan'),
      expect.stringContaining('bo'),
    ])
    expect(wrapper.findAll('[data-testid="access-admin"]').map((row) => row.text())).toEqual([
      expect.stringMatching(/ann.*owner/),
      expect.stringMatching(/dan.*admin/),
    ])
  })

  it('keeps the selection and names the cause when the service refuses the grant', async () => {
    const wrapper = await mountAccessAs(owner)
    wrapper.findComponent({ name: 'SelectRoot' }).vm.$emit('update:modelValue', opsTeamId)
    await wrapper.vm.$nextTick()
    perUserService.projects.get(workspace.projectId)!.projectKeys.set(opsTeamId, 'granted meanwhile')
    await wrapper.get('[data-testid="add-team"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="add-team-error"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="add-team-error"]').text()).toBe(
      'Failed to add team: The team already has access to this project',
    )
    expect(wrapper.get('[data-testid="add-team"]').attributes('disabled')).toBeUndefined()
  })
})
