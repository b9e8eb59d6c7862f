// @vitest-environment-options {"url": "http://localhost:1420"}
// The records as the real stand-in service answers them to an owner, an admin and a plain member:
// a schema that only fits the fake service's answers would keep someone out of their own data.
import { createPinia, type Pinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { CryptoService } from '@/crypto/crypto-service'
import { useOrganizationStore } from '@/crypto/organization-store'
import { FakeBridge } from '@/testing/fake-bridge'
import { type StandInAccount, StandInService, standInBuilt } from '@/testing/stand-in-service'
import { apiClient } from './api-client'
import { DeviceService } from './device-service'
import { OrganizationService } from './organization-service'
import { ProjectService } from './project-service'
import { createConfigItem, userSchema } from './records'
import { RotationService } from './rotation-service'
import { SecretManagerConfigService } from './secret-manager-config-service'
import { TeamService } from './team-service'

interface Account extends StandInAccount {
  email: string
  pinia: Pinia
}

let service: StandInService
const accounts: Record<'owner' | 'admin' | 'member', Account> = {} as never
const ids = { organization: '', team: '', project: '' }

/** Runs `work` with the account's own stores, as that user's app would. */
async function as<T>(account: Account, work: () => Promise<T>): Promise<T> {
  setActivePinia(account.pinia)
  return work()
}

async function signIn(name: string): Promise<Account> {
  const email = `${name.toLowerCase()}@example.test`
  const account = { ...(await service.signIn(name, email)), email, pinia: createPinia() }
  await as(account, async () => {
    service.actAs(account)
    await apiClient.put('/me/public-key', { publicKey: CryptoService.generateKeyPair().publicKey })
    await apiClient.post('/devices', { name: `${name}'s laptop`, publicKey: CryptoService.generateKeyPair().publicKey })
  })
  return account
}

beforeAll(async () => {
  if (!standInBuilt) return
  vi.spyOn(console, 'error').mockImplementation(() => {})
  new FakeBridge().install()
  service = await StandInService.start()
  service.route()
  accounts.owner = await signIn('Olga')
  accounts.admin = await signIn('Adam')
  accounts.member = await signIn('Mia')

  await as(accounts.owner, async () => {
    // Key material is opaque to the service, so stand-in texts serve for the records.
    const organization = await OrganizationService.createOrganization({
      name: 'Acme',
      encryptedOrganizationKey: 'sealed-organization-key',
      generalTeamEncryptedKey: 'team-key-under-organization-key',
      generalTeamUserEncryptedKey: 'sealed-team-key',
    })
    ids.organization = organization.id
    await OrganizationService.addOrganizationMember(organization.id, {
      userId: accounts.admin.user.id,
      role: 'admin',
      encryptedOrganizationKey: 'sealed-organization-key-for-admin',
    })
    await OrganizationService.addOrganizationMember(organization.id, { userId: accounts.member.user.id, role: 'member' })
    ids.team = (await TeamService.getTeams(organization.id))[0]!.id
    await TeamService.addTeamMember(ids.team, { userId: accounts.member.user.id, role: 'member', encryptedTeamKey: 'sealed' })
    const project = (await ProjectService.createProject({
      name: 'API',
      organizationId: organization.id,
      teamId: ids.team,
      encryptedKey: 'project-key-under-team-key',
    })) as { id: string }
    ids.project = project.id
    const item = createConfigItem({ projectId: project.id, name: 'DB_URL', value: 'encrypted', sensitive: true, position: 0 })
    await ProjectService.syncConfig(project.id, [item])
    await SecretManagerConfigService.createConfig(project.id, 'Google', 'encrypted-account-key')
  })
}, 30_000)

afterAll(() => service?.stop())

const reads: Array<[string, () => Promise<unknown>]> = [
  ['the current user', async () => userSchema.parse(await apiClient.get('/me'))],
  ['the devices', () => DeviceService.getDevices()],
  ['the organizations', () => OrganizationService.getOrganizations()],
  ['the organization', () => OrganizationService.getOrganization(ids.organization)],
  ['its users', () => OrganizationService.getOrganizationUsers(ids.organization)],
  ['a user found by e-mail', () => OrganizationService.searchUserByEmail(accounts.owner.email)],
  ['its teams', () => TeamService.getTeams(ids.organization)],
  ['a team\'s members', () => TeamService.getTeamMembers(ids.team)],
  ['the own team keys', () => TeamService.getMyTeams()],
  ['the projects', () => ProjectService.getProjects()],
  ['the project', () => ProjectService.getProject(ids.project)],
  ['its teams with access', () => ProjectService.getProjectTeams(ids.project)],
  ['its configuration', () => ProjectService.getConfig(ids.project)],
  ['its files', () => ProjectService.getFiles(ids.project)],
  ['its Secret Manager configurations', () => SecretManagerConfigService.getConfigs(ids.project)],
  ['its rotation state', () => RotationService.getPendingRotation(ids.project)],
  ['the rotations awaiting a vote', () => RotationService.getUserPendingRotations()],
]

describe.skipIf(!standInBuilt).each(['owner', 'admin', 'member'] as const)('as %s, the service\'s answers read as records', (role) => {
  it.each(reads)('%s', async (_, read) => {
    await expect(as(accounts[role], read)).resolves.toBeDefined()
  })
})

describe.skipIf(!standInBuilt)('a plain member', () => {
  it('opens the organization without its key, and the key chain reports none instead of failing', async () => {
    await as(accounts.member, async () => {
      const organization = await OrganizationService.getOrganization(ids.organization)
      expect(organization).toMatchObject({ id: ids.organization, name: 'Acme', role: 'member' })
      expect(organization.encryptedOrganizationKey).toBeUndefined()
      const store = useOrganizationStore()
      expect(await store.unlockOrganization(ids.organization)).toBeNull()
      await expect(store.createTeam(ids.organization, 'Ops')).rejects.toThrow(
        'Cannot create team: Organization Master Key missing or inaccessible.',
      )
    })
  })
})
