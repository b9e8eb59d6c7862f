import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useAuthStore } from '@/vault/auth-store'
import { useVaultStore } from '@/vault/vault-store'
import { CryptoService } from './crypto-service'
import { perUserService } from '@/testing/per-user-service'
import { MasterKeyService } from './master-key-service'
import { organizationKeyForNewMember, organizationKeyForRoleChange, teamKeyForNewMember } from './member-keys'
import { useOrganizationStore } from './organization-store'
import { useProjectKeys } from './project-keys'

vi.mock('@/api/organization-service', async () => ({
  OrganizationService: (await import('@/testing/per-user-service')).perUserService.organizationService,
}))
vi.mock('@/api/team-service', async () => ({
  TeamService: (await import('@/testing/per-user-service')).perUserService.teamService,
}))
vi.mock('@/api/project-service', async () => ({
  ProjectService: (await import('@/testing/per-user-service')).perUserService.projectService,
}))

type User = ReturnType<typeof perUserService.addUser>

/** One install per user: a fresh page state holding that user's master identity. */
function signInAs(user: User) {
  perUserService.actingAs = user.id
  setActivePinia(createPinia())
  MasterKeyService.setMasterKey(user.keys.privateKey)
  signedInUser.value = { id: user.id, name: user.name, email: user.email }
  return useOrganizationStore()
}

const { signedInUser } = vi.hoisted(() => ({ signedInUser: { value: null as null | Record<string, string> } }))
vi.mock('@/vault/auth-store', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useAuthStore: defineStore('auth', () => {
      const user = ref(signedInUser.value)
      const isAuthenticated = ref(true)
      function logout() {
        isAuthenticated.value = false
      }
      return { user, isAuthenticated, logout }
    }),
  }
})
vi.mock('@/vault/vault-store', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useVaultStore: defineStore('vault', () => {
      const status = ref('unlocked')
      function reset() {
        status.value = 'loading'
      }
      return { status, reset }
    }),
  }
})

let alice: User, bob: User, carol: User, dave: User

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  perUserService.reset()
  alice = perUserService.addUser('alice')
  bob = perUserService.addUser('bob')
  carol = perUserService.addUser('carol')
  dave = perUserService.addUser('dave')
})

/** Alice's organization with one project in its general team. */
async function organizationWithProject() {
  const store = signInAs(alice)
  const organization = await store.createOrganization('Acme')
  const [team] = await store.fetchTeams(organization.id)
  await store.createProject(organization.id, team!.id, 'api')
  const projectId = [...perUserService.projects.keys()].at(-1)!
  return { store, organizationId: organization.id, teamId: team!.id, projectId }
}

async function addMember(organizationId: string, user: User, role: string) {
  const encryptedOrganizationKey = await organizationKeyForNewMember(organizationId, role, user.keys.publicKey)
  await perUserService.organizationService.addOrganizationMember(organizationId, {
    userId: user.id,
    role,
    ...(encryptedOrganizationKey && { encryptedOrganizationKey }),
  })
}

describe('createOrganization', () => {
  it('sends keys that open with the master private key and lists the organization at once', async () => {
    const store = signInAs(alice)
    const created = await store.createOrganization('  Acme  ')

    const body = perUserService.sent[0]!.body as Record<string, string>
    expect(body.name).toBe('  Acme  ')
    const organizationKey = await CryptoService.decryptKey(alice.keys.privateKey, body.encryptedOrganizationKey!)
    const generalTeamKey = await CryptoService.decryptValue(organizationKey, body.generalTeamEncryptedKey!)
    expect(await CryptoService.decryptKey(alice.keys.privateKey, body.generalTeamUserEncryptedKey!)).toBe(
      generalTeamKey,
    )
    expect(generalTeamKey).toHaveLength(44)

    expect(store.organizations).toEqual([{ ...created, role: 'owner', projectCount: 0, memberCount: 1 }])
    // The cached key serves createTeam: nothing but the POST reaches the service.
    const getOrganization = vi.spyOn(perUserService.organizationService, 'getOrganization')
    await store.createTeam(created.id, 'Backend')
    expect(getOrganization).not.toHaveBeenCalled()
    const team = perUserService.sent[1]!.body as Record<string, string>
    expect(await CryptoService.decryptValue(organizationKey, team.encryptedKey!)).toBe(
      await CryptoService.decryptKey(alice.keys.privateKey, team.userEncryptedKey!),
    )
  })

  it.each([
    ['no signed-in user', () => (signedInUser.value = null), 'User not authenticated'],
    ['no master identity', () => MasterKeyService.clear(), 'Master Identity not loaded'],
  ])('refuses with %s', async (_case, breakSession, text) => {
    signInAs(alice)
    breakSession()
    setActivePinia(createPinia())
    await expect(useOrganizationStore().createOrganization('Acme')).rejects.toThrow(text)
    expect(perUserService.sent).toEqual([])
  })
})

describe('opening a project', () => {
  it('takes the sealed team key for a member and the organization key for an admin outside the team', async () => {
    const { organizationId, teamId, projectId } = await organizationWithProject()
    const aliceKeys = await useProjectKeys().decryptProjectKeys(
      await perUserService.projectService.getProject(projectId),
    )
    await addMember(organizationId, bob, 'member')
    await addMember(organizationId, carol, 'admin')
    const [team] = await perUserService.teamService.getTeams(organizationId)
    const encryptedTeamKey = await teamKeyForNewMember(organizationId, team!, bob.keys.publicKey)
    await perUserService.teamService.addTeamMember(teamId, { userId: bob.id, encryptedTeamKey, role: 'member' })

    for (const user of [bob, carol]) {
      signInAs(user)
      const project = await perUserService.projectService.getProject(projectId)
      expect(Boolean(project.encryptedTeamKey)).toBe(user === bob)
      expect(await useProjectKeys().decryptProjectKeys(project)).toEqual(aliceKeys)
    }
  })

  it('gives the permission text to someone in neither the team nor the admins', async () => {
    const { organizationId, projectId } = await organizationWithProject()
    await addMember(organizationId, dave, 'member')
    const project = await perUserService.projectService.getProject(projectId)
    signInAs(dave)
    const keys = useProjectKeys()
    const text = 'Unable to access organization key. You may not have sufficient permissions.'
    await expect(keys.decryptProjectKeys({ ...project, encryptedTeamKey: undefined })).rejects.toThrow(text)
    expect(keys.decryptionError.value).toBe(`Failed to unlock project: ${text}`)
    expect(keys.isDecrypting.value).toBe(false)
  })

  it('fails on a sealed key that no longer opens, where createProject falls back to the organization key', async () => {
    const { store, organizationId, teamId, projectId } = await organizationWithProject()
    const project = await perUserService.projectService.getProject(projectId)
    perUserService.teams.get(teamId)!.members.get(alice.id)!.encryptedTeamKey = await CryptoService.encryptKey(
      bob.keys.publicKey,
      CryptoService.generateAesKey(),
    )
    const stale = {
      ...project,
      encryptedTeamKey: perUserService.teams.get(teamId)!.members.get(alice.id)!.encryptedTeamKey,
    }
    await expect(useProjectKeys().decryptProjectKeys(stale)).rejects.toThrow()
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
    const { organizationId, teamId } = await organizationWithProject()
    await addMember(organizationId, bob, 'member')
    const [team] = await perUserService.teamService.getTeams(organizationId)
    await perUserService.teamService.addTeamMember(teamId, {
      userId: bob.id,
      encryptedTeamKey: await teamKeyForNewMember(organizationId, team!, bob.keys.publicKey),
      role: 'member',
    })
    signInAs(bob)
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
    ['the session ends', () => useAuthStore().logout()],
    ['the vault resets', () => useVaultStore().reset()],
  ])('is emptied when %s', async (_case, end) => {
    const { ids } = await twoOrganizations()
    const getOrganization = vi.spyOn(perUserService.organizationService, 'getOrganization')
    end()
    MasterKeyService.clear()
    await expect(useOrganizationStore().unlockOrganization(ids[0]!)).rejects.toThrow('Master Identity not loaded')
    expect(getOrganization).toHaveBeenCalled()
  })
})
