// Workspaces on the real stand-in service, built through the real key chain: one install per user, each
// holding only that user's master identity. A test file calls `useStandInWorkspace()` at its top: one service
// for the file, and per test fresh users, so fresh organizations and projects. The file runs its page at the
// origin the stand-in grants CORS:
//   // @vitest-environment-options {"url": "http://localhost:1420/"}
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { ProjectService } from '@/api/project-service'
import type { ProjectDetail } from '@/api/records'
import { TeamService } from '@/api/team-service'
import { CryptoService, type KeyPair } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import { organizationKeyForNewMember, teamKeyForNewMember } from '@/stores/member-keys'
import { useOrganizationStore } from '@/stores/organization-store'
import { useProjectKeys } from '@/stores/project-keys'
import { useVaultStore } from '@/stores/vault-store'
import { allowLoadedMachine } from './patience'
import { StandInService, standInBuilt, type StandInAccount } from './stand-in-service'

export interface WorkspaceUser extends StandInAccount {
  name: string
  keys: KeyPair
}

let running: StandInService | undefined

/**
 * Starts the stand-in for this test file and sends the page's requests to it, with an empty log per test.
 * Without a built stand-in (a plain `npm test` before any build) the file's tests are skipped.
 */
export function useStandInWorkspace() {
  allowLoadedMachine()
  beforeAll(async () => {
    if (standInBuilt) await startStandIn()
  })
  afterAll(() => running?.stop())
  beforeEach((context) => {
    if (!running) context.skip()
    standIn().route()
    standIn().forget()
  })
}

/** Starts the stand-in that the helpers below use, with the page's requests sent to it. */
export async function startStandIn(): Promise<StandInService> {
  running = await StandInService.start()
  running.route()
  return running
}

export function standIn(): StandInService {
  if (!running) throw new Error('useStandInWorkspace() was not called in this test file')
  return running
}

/** A new account, its master identity's public key published as a set-up install does. */
export async function addUser(name: string): Promise<WorkspaceUser> {
  const account = await standIn().signIn(name, `${name}-${crypto.randomUUID()}@example.test`)
  const keys = CryptoService.generateKeyPair()
  const published = await standIn().call(account, 'PUT', '/me/public-key', { publicKey: keys.publicKey })
  if (!published.ok) throw new Error(`publishing ${name}'s key: ${published.status}`)
  return { ...account, user: { ...account.user, publicKey: keys.publicKey }, name, keys }
}

/** New accounts at once, one for each name, in that order. */
export function addUsers<const Names extends readonly string[]>(
  ...names: Names
): Promise<{ [At in keyof Names]: WorkspaceUser }> {
  return Promise.all(names.map(addUser)) as Promise<{ [At in keyof Names]: WorkspaceUser }>
}

/** A fresh page state on that user's install, signed in with the vault open. */
export function signInAs(user: WorkspaceUser) {
  setActivePinia(createPinia())
  standIn().route()
  standIn().actAs(user)
  useVaultStore().status = 'unlocked'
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
  const project = (await ProjectService.getProjects()).find((listed) => listed.organizationId === organization.id)
  return { organizationId: organization.id, teamId: team!.id, projectId: project!.id }
}

/** A team of the workspace's organization, made by `by`; gives its id. */
export async function createTeam(workspace: Workspace, by: WorkspaceUser, name: string): Promise<string> {
  await signInAs(by).createTeam(workspace.organizationId, name)
  return (await TeamService.getTeams(workspace.organizationId)).find((team) => team.name === name)!.id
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
  await ok(
    standIn().call(by, 'POST', `/organizations/${workspace.organizationId}/members`, {
      userId: user.user.id,
      role,
      ...(encryptedOrganizationKey && { encryptedOrganizationKey }),
    }),
  )
  if (!teamId) return
  const team = (await TeamService.getTeams(workspace.organizationId)).find((t) => t.id === teamId)!
  const encryptedTeamKey = await teamKeyForNewMember(workspace.organizationId, team, user.keys.publicKey)
  await ok(
    standIn().call(by, 'POST', `/teams/${teamId}/members`, { userId: user.user.id, encryptedTeamKey, role: 'member' }),
  )
}

export interface OpenedProject {
  project: ProjectDetail
  teamKey: string
  projectKey: string
}

/** Opens the project on `user`'s install, as the project screen does. */
export async function openProject(user: WorkspaceUser, projectId: string): Promise<OpenedProject> {
  signInAs(user)
  const project = await ProjectService.getProject(projectId)
  const keys = await useProjectKeys().decryptProjectKeys(project)
  return { project, ...keys }
}

/**
 * A fresh owner of an organization whose general team holds one project, signed in.
 * Its keys are placeholders: for tests that bring a project key of their own and never open the stored one.
 */
export async function ownerWithProject(
  owner: string,
  projectName = 'api',
): Promise<{ projectId: string; owner: WorkspaceUser }> {
  const user = await addUser(owner)
  signInAs(user)
  const organization = (await ok(
    standIn().call(user, 'POST', '/organizations', {
      name: 'Acme',
      encryptedOrganizationKey: 'sealed-organization-key',
      generalTeamEncryptedKey: 'encrypted-team-key',
      generalTeamUserEncryptedKey: 'sealed-team-key',
    }),
  )) as { id: string }
  const [team] = await TeamService.getTeams(organization.id)
  const project = (await ok(
    standIn().call(user, 'POST', '/projects', {
      name: projectName,
      organizationId: organization.id,
      teamId: team!.id,
      encryptedKey: 'encrypted-project-key',
    }),
  )) as { id: string }
  return { projectId: project.id, owner: user }
}

/** The answer's body, or a failure naming the refused set-up step. */
async function ok(answer: Promise<Response>): Promise<unknown> {
  const response = await answer
  if (!response.ok) throw new Error(`${response.url}: ${response.status} ${await response.text()}`)
  return response.json()
}
