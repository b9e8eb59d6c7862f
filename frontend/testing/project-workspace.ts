// A workspace behind the per-user service, built through the real key chain: one install per user, each
// holding only that user's master identity. Test files route the service classes and the session stores here:
//   vi.mock('@/api/project-service', async () => ({ ProjectService: (await import('@/testing/per-user-service')).perUserService.projectService }))
//   vi.mock('@/vault/auth-store', async () => (await import('@/testing/session-stores')).authStoreModule())
import { createPinia, setActivePinia } from 'pinia'
import type { ProjectDetail } from '@/api/records'
import { MasterKeyService } from '@/crypto/master-key-service'
import { organizationKeyForNewMember, teamKeyForNewMember } from '@/crypto/member-keys'
import { useOrganizationStore } from '@/crypto/organization-store'
import { useProjectKeys } from '@/crypto/project-keys'
import { perUserService } from './per-user-service'

export type WorkspaceUser = ReturnType<typeof perUserService.addUser>

/** A fresh page state on that user's install. */
export function signInAs(user: WorkspaceUser) {
  perUserService.actingAs = user.id
  setActivePinia(createPinia())
  MasterKeyService.setMasterKey(user.keys.privateKey)
  return useOrganizationStore()
}

export interface Workspace {
  organizationId: string
  /** The general team, which holds the project. */
  teamId: string
  projectId: string
}

/** `owner`'s organization with one project in its general team. */
export async function createWorkspace(owner: WorkspaceUser, projectName = 'api'): Promise<Workspace> {
  const store = signInAs(owner)
  const organization = await store.createOrganization('Acme')
  const [team] = await store.fetchTeams(organization.id)
  await store.createProject(organization.id, team!.id, projectName)
  return { organizationId: organization.id, teamId: team!.id, projectId: [...perUserService.projects.keys()].at(-1)! }
}

/** Adds `user` to the organization and, when given, to a team; done by `by`, who holds the organization key. */
export async function addMember(
  workspace: Workspace,
  by: WorkspaceUser,
  user: WorkspaceUser,
  role: 'owner' | 'admin' | 'member',
  teamId?: string,
) {
  signInAs(by)
  const encryptedOrganizationKey = await organizationKeyForNewMember(
    workspace.organizationId,
    role,
    user.keys.publicKey,
  )
  await perUserService.organizationService.addOrganizationMember(workspace.organizationId, {
    userId: user.id,
    role,
    ...(encryptedOrganizationKey && { encryptedOrganizationKey }),
  })
  if (!teamId) return
  const team = (await perUserService.teamService.getTeams(workspace.organizationId)).find((t) => t.id === teamId)!
  const encryptedTeamKey = await teamKeyForNewMember(workspace.organizationId, team, user.keys.publicKey)
  await perUserService.teamService.addTeamMember(teamId, { userId: user.id, encryptedTeamKey, role: 'member' })
}

export interface OpenedProject {
  project: ProjectDetail
  teamKey: string
  projectKey: string
}

/** Opens the project on `user`'s install, as the project screen does. */
export async function openProject(user: WorkspaceUser, projectId: string): Promise<OpenedProject> {
  signInAs(user)
  const project = (await perUserService.projectService.getProject(projectId)) as ProjectDetail
  const keys = await useProjectKeys().decryptProjectKeys(project)
  return { project, ...keys }
}
