// @vitest-environment-options {"url": "http://localhost:1420/"}
import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { CryptoService } from '@/crypto/crypto-service'
import {
  addMember,
  addUsers,
  createTeam,
  createWorkspace,
  openProject,
  standIn,
  useStandInWorkspace,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import ProjectAccess from './ProjectAccess.vue'
import { renderedInPlace } from '@/testing/rendered-in-place'

useStandInWorkspace()

// The select list's look is not under test: its options are rendered in place.
const stubs = renderedInPlace(
  'SelectRoot',
  'SelectTrigger',
  'SelectValue',
  'SelectContent',
  'SelectItem',
  'Avatar',
  'AvatarImage',
  'AvatarFallback',
)

let owner: WorkspaceUser, admin: WorkspaceUser, member: WorkspaceUser, opsMember: WorkspaceUser
let workspace: Workspace
let opsTeamId: string

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  ;[owner, admin, member, opsMember] = await addUsers('ann', 'dan', 'bo', 'cy')
  workspace = await createWorkspace(owner)
  opsTeamId = await createTeam(workspace, owner, 'Ops')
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
    // Granted meanwhile from another install.
    await standIn().call(owner, 'POST', `/projects/${workspace.projectId}/teams`, {
      teamId: opsTeamId,
      encryptedProjectKey: await CryptoService.encryptValue(CryptoService.generateAesKey(), 'granted meanwhile'),
    })
    await wrapper.get('[data-testid="add-team"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="add-team-error"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="add-team-error"]').text()).toBe(
      'Failed to add team: The team already has access to this project',
    )
    expect(wrapper.get('[data-testid="add-team"]').attributes('disabled')).toBeUndefined()
  })
})
