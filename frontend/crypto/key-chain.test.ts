// @vitest-environment-options {"url": "http://localhost:1420/"}
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { OrganizationService } from '@/api/organization-service'
import { ProjectService } from '@/api/project-service'
import { TeamService } from '@/api/team-service'
import {
  addMember as addToWorkspace,
  addUsers,
  createWorkspace,
  signInAs,
  standIn,
  useStandInWorkspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import { useAuthStore } from '@/stores/auth-store'
import { useVaultStore } from '@/stores/vault-store'
import { CryptoService } from './crypto-service'
import { MasterKeyService } from './master-key-service'
import { organizationKeyForRoleChange, teamKeyForNewMember } from '@/stores/member-keys'
import { useOrganizationStore } from '@/stores/organization-store'
import { useProjectKeys } from '@/stores/project-keys'

useStandInWorkspace()

let alice: WorkspaceUser, bob: WorkspaceUser, carol: WorkspaceUser, dave: WorkspaceUser

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  ;[alice, bob, carol, dave] = await addUsers('alice', 'bob', 'carol', 'dave')
})

/** Alice's organization with one project in its general team. */
async function organizationWithProject() {
  const workspace = await createWorkspace(alice)
  return { store: signInAs(alice), ...workspace }
}

/** Adds `user` to the organization, as Alice. */
async function addMember(
  workspace: { organizationId: string; teamId: string; projectId: string },
  user: WorkspaceUser,
  role: 'admin' | 'member',
) {
  await addToWorkspace(workspace, alice, user, role)
  signInAs(alice)
}

/** The bodies of the page's POSTs to `path`. */
const posted = (path: string) => standIn().bodiesOf(`POST ${path}`) as Array<Record<string, string>>

describe('createOrganization', () => {
  it('sends keys that open with the master private key and lists the organization at once', async () => {
    const store = signInAs(alice)
    const created = await store.createOrganization('  Acme  ')

    const body = posted('/organizations')[0]!
    expect(body.name).toBe('  Acme  ')
    const organizationKey = await CryptoService.decryptKey(alice.keys.privateKey, body.encryptedOrganizationKey!)
    const generalTeamKey = await CryptoService.decryptValue(organizationKey, body.generalTeamEncryptedKey!)
    expect(await CryptoService.decryptKey(alice.keys.privateKey, body.generalTeamUserEncryptedKey!)).toBe(
      generalTeamKey,
    )
    expect(generalTeamKey).toHaveLength(44)

    expect(store.organizations).toEqual([{ ...created, role: 'owner', projectCount: 0, memberCount: 1 }])
    // The cached key serves createTeam: nothing but the POST reaches the service.
    const getOrganization = vi.spyOn(OrganizationService, 'getOrganization')
    await store.createTeam(created.id, 'Backend')
    expect(getOrganization).not.toHaveBeenCalled()
    const team = posted('/teams')[0]!
    expect(await CryptoService.decryptValue(organizationKey, team.encryptedKey!)).toBe(
      await CryptoService.decryptKey(alice.keys.privateKey, team.userEncryptedKey!),
    )
  })

  it.each([
    ['no signed-in user', () => (useAuthStore().user = null), 'User not authenticated'],
    ['no master identity', () => MasterKeyService.clear(), 'Master Identity not loaded'],
  ])('refuses with %s', async (_case, breakSession, text) => {
    signInAs(alice)
    breakSession()
    await expect(useOrganizationStore().createOrganization('Acme')).rejects.toThrow(text)
    expect(standIn().changes()).toEqual([])
  })
})

describe('opening a project', () => {
  it('takes the sealed team key for a member and the organization key for an admin outside the team', async () => {
    const workspace = await organizationWithProject()
    const aliceKeys = await useProjectKeys().decryptProjectKeys(await ProjectService.getProject(workspace.projectId))
    await addToWorkspace(workspace, alice, bob, 'member', workspace.teamId)
    await addMember(workspace, carol, 'admin')

    for (const user of [bob, carol]) {
      signInAs(user)
      const project = await ProjectService.getProject(workspace.projectId)
      expect(Boolean(project.encryptedTeamKey)).toBe(user === bob)
      expect(await useProjectKeys().decryptProjectKeys(project)).toEqual(aliceKeys)
    }
  })

  it('gives the permission text to someone in neither the team nor the admins', async () => {
    const workspace = await organizationWithProject()
    await addMember(workspace, dave, 'member')
    const project = await ProjectService.getProject(workspace.projectId)
    signInAs(dave)
    const keys = useProjectKeys()
    const text = 'Unable to access organization key. You may not have sufficient permissions.'
    await expect(keys.decryptProjectKeys({ ...project, encryptedTeamKey: undefined })).rejects.toThrow(text)
    expect(keys.decryptionError.value).toBe(`Failed to unlock project: ${text}`)
    expect(keys.isDecrypting.value).toBe(false)
  })

  it('fails on a sealed key that no longer opens, where createProject falls back to the organization key', async () => {
    const { store, organizationId, teamId, projectId } = await organizationWithProject()
    // Alice's copy of the team key becomes one sealed to another key, as after a master key she no longer holds.
    const stale = await CryptoService.encryptKey(bob.keys.publicKey, CryptoService.generateAesKey())
    await standIn().call(alice, 'DELETE', `/teams/${teamId}/members/${alice.user.id}`)
    await standIn().call(alice, 'POST', `/teams/${teamId}/members`, {
      userId: alice.user.id,
      encryptedTeamKey: stale,
      role: 'owner',
    })
    const project = await ProjectService.getProject(projectId)
    expect(project.encryptedTeamKey).toBe(stale)
    await expect(useProjectKeys().decryptProjectKeys(project)).rejects.toThrow()
    await expect(store.createProject(organizationId, teamId, 'web')).resolves.toBeTruthy()
  })

  it('refuses createProject for a team the organization does not list, before any key', async () => {
    const { store, organizationId } = await organizationWithProject()
    MasterKeyService.clear()
    await expect(store.createProject(organizationId, 'team-none', 'web')).rejects.toThrow('Team not found')
  })
})

describe('member grants', () => {
  it('seals the organization key on a promotion from member only', async () => {
    const { store, organizationId } = await organizationWithProject()
    const organizationKey = await store.unlockOrganization(organizationId)
    const member = { role: 'member', publicKey: bob.keys.publicKey }

    const sealed = await organizationKeyForRoleChange(organizationId, member, 'admin')
    expect(await CryptoService.decryptKey(bob.keys.privateKey, sealed!)).toBe(organizationKey)
    expect(await organizationKeyForRoleChange(organizationId, { ...member, role: 'admin' }, 'member')).toBeUndefined()
    expect(await organizationKeyForRoleChange(organizationId, { ...member, role: 'admin' }, 'owner')).toBeUndefined()
    await expect(organizationKeyForRoleChange(organizationId, { role: 'member' }, 'owner')).rejects.toThrow(
      'User has not set up encryption keys',
    )
  })

  it('lets only holders of the organization key add team members', async () => {
    const workspace = await organizationWithProject()
    const { organizationId } = workspace
    await addToWorkspace(workspace, alice, bob, 'member', workspace.teamId)
    signInAs(bob)
    const [team] = await TeamService.getTeams(organizationId)
    await expect(teamKeyForNewMember(organizationId, team!, carol.keys.publicKey)).rejects.toThrow(
      'Failed to unlock organization',
    )
    await expect(teamKeyForNewMember(organizationId, team!, undefined)).rejects.toThrow('User has no public key')
  })
})

describe('organization key cache', () => {
  async function twoOrganizations() {
    const store = signInAs(alice)
    const first = await store.createOrganization('A')
    const second = await store.createOrganization('B')
    const keys = [await store.unlockOrganization(first.id), await store.unlockOrganization(second.id)]
    return { ids: [first.id, second.id], keys }
  }

  it('caches the key of the organization asked for when two unlocks run at once', async () => {
    const { ids, keys } = await twoOrganizations()
    const store = signInAs(alice)
    const unlocked = await Promise.all(ids.map((id) => store.unlockOrganization(id)))
    expect(unlocked).toEqual(keys)
    expect(await Promise.all(ids.map((id) => store.unlockOrganization(id)))).toEqual(keys)
  })

  it.each([
    [
      'the session ends',
      async () => {
        await useAuthStore().logout()
        // Signed in again on the same page state, so the service answers the next unlock.
        standIn().actAs(await standIn().signIn(alice.name, alice.user.email))
      },
    ],
    ['the vault resets', () => useVaultStore().reset()],
  ])('is emptied when %s', async (_case, end) => {
    const { ids } = await twoOrganizations()
    const getOrganization = vi.spyOn(OrganizationService, 'getOrganization')
    await end()
    MasterKeyService.clear()
    await expect(useOrganizationStore().unlockOrganization(ids[0]!)).rejects.toThrow('Master Identity not loaded')
    expect(getOrganization).toHaveBeenCalled()
  })
})
