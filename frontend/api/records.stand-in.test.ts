// @vitest-environment-options {"url": "http://localhost:1420"}
// The records as the real stand-in service answers them to an owner, an admin and a plain member:
// a schema that only fits the fake service's answers would keep someone out of their own data.
import { createPinia, type Pinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { z } from 'zod/mini'
import { CryptoService } from '@/crypto/crypto-service'
import { useOrganizationStore } from '@/stores/organization-store'
import { FakeBridge } from '@/testing/fake-bridge'
import { type StandInAccount, StandInService, standInBuilt } from '@/testing/stand-in-service'
import { UNREADABLE_ANSWER } from '@/ui/failure-text'
import { useAuthStore } from '@/stores/auth-store'
import { apiClient } from './api-client'
import { ApiError } from './api-error'
import { configItemList } from './config-item-list'
import { DeviceService } from './device-service'
import { notify } from '@/ui/toaster/notify'
import { OrganizationService } from './organization-service'
import { ProjectService } from './project-service'
import { configItemSchema, createConfigItem, userSchema } from './records'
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
    await OrganizationService.addOrganizationMember(organization.id, {
      userId: accounts.member.user.id,
      role: 'member',
    })
    ids.team = (await TeamService.getTeams(organization.id))[0]!.id
    await TeamService.addTeamMember(ids.team, {
      userId: accounts.member.user.id,
      role: 'member',
      encryptedTeamKey: 'sealed',
    })
    const project = (await ProjectService.createProject({
      name: 'API',
      organizationId: organization.id,
      teamId: ids.team,
      encryptedKey: 'project-key-under-team-key',
    })) as { id: string }
    ids.project = project.id
    const item = createConfigItem({
      projectId: project.id,
      name: 'DB_URL',
      value: 'encrypted',
      sensitive: true,
      position: 0,
    })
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
  ["a team's members", () => TeamService.getTeamMembers(ids.team)],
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

describe.skipIf(!standInBuilt).each(['owner', 'admin', 'member'] as const)(
  "as %s, the service's answers read as records",
  (role) => {
    it.each(reads)('%s', async (_, read) => {
      await expect(as(accounts[role], read)).resolves.toBeDefined()
    })
  },
)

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

/** Hands the page the stand-in's real answer to `route`, changed as a faulty service might send it. */
function answeredChanged(route: string, change: (body: any) => unknown) {
  const realFetch = globalThis.fetch
  vi.stubGlobal('fetch', async (input: string | URL | Request, init?: RequestInit) => {
    const answer = await realFetch(input, init)
    if (!new URL(String(input)).pathname.endsWith(route)) return answer
    return new Response(JSON.stringify(change(await answer.json())), { status: answer.status, headers: answer.headers })
  })
  return () => vi.stubGlobal('fetch', realFetch)
}

describe.skipIf(!standInBuilt)('an answer with a record the app cannot fully read', () => {
  it('keeps a device whose name and last activity are null, and every other one', async () => {
    await as(accounts.owner, async () => {
      await apiClient.post('/devices', { name: 'Second laptop', publicKey: CryptoService.generateKeyPair().publicKey })
      const restore = answeredChanged('/devices', (devices) => [
        { ...devices[0], name: null, lastActive: null },
        ...devices.slice(1),
      ])
      try {
        const devices = await DeviceService.getDevices()
        expect(devices).toHaveLength(2)
        expect(devices[0]).toMatchObject({ name: '', lastActive: '' })
      } finally {
        restore()
      }
    })
  })

  it('leaves out of a shown list only the entry that lacks its id', async () => {
    await as(accounts.owner, async () => {
      const restore = answeredChanged('/users', (users) =>
        users.map((user: { name: string }) => (user.name === 'Adam' ? { ...user, id: undefined } : user)),
      )
      try {
        const users = await OrganizationService.getOrganizationUsers(ids.organization)
        expect(users.map((user) => user.name).sort()).toEqual(['Mia', 'Olga'])
      } finally {
        restore()
      }
    })
  })

  it("refuses an unreadable record with a fixed text and the error toast, never the parser's issue list", async () => {
    const toast = vi.spyOn(notify, 'error').mockImplementation(() => {})
    await as(accounts.member, async () => {
      const restore = answeredChanged(`/organizations/${ids.organization}`, ({ role: _, ...answer }) => answer)
      try {
        const refusal = OrganizationService.getOrganization(ids.organization)
        await expect(refusal).rejects.toBeInstanceOf(ApiError)
        await expect(refusal).rejects.toMatchObject({ message: UNREADABLE_ANSWER })
        expect(toast).toHaveBeenCalledWith(UNREADABLE_ANSWER)
      } finally {
        restore()
      }
    })
  })

  it.each([
    [
      'a user whose name is null signs in, shown without a name',
      (user: object) => ({ ...user, name: null }),
      true,
      null,
    ],
    [
      'a user without an id is refused with a fixed text',
      ({ id: _, ...user }: { id: string }) => user,
      false,
      UNREADABLE_ANSWER,
    ],
  ])('at sign-in, %s', async (_, changeUser, signedIn, error) => {
    setActivePinia(createPinia())
    const code = /<code id="linking-code">([^<]+)<\/code>/.exec(
      await (
        await fetch(`${service.url}/auth/login`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: new URLSearchParams({ app: 'kovra', name: 'Nia', email: 'nia@example.test' }).toString(),
        })
      ).text(),
    )![1]!
    const restore = answeredChanged('/auth/exchange', (answer) => ({ ...answer, user: changeUser(answer.user) }))
    try {
      const auth = useAuthStore()
      expect(await auth.exchangeLinkingCode(code)).toBe(signedIn)
      expect(auth.lastExchangeError).toBe(error)
      if (signedIn) expect(auth.user).toMatchObject({ name: '', email: 'nia@example.test' })
    } finally {
      restore()
    }
  })
})

describe.skipIf(!standInBuilt)('the stored item list, as the service answers it', () => {
  it('reads as the schema reads it, and a tampered one is refused with the fixed text as before', async () => {
    const toast = vi.spyOn(notify, 'error').mockImplementation(() => {})
    const logged = vi.mocked(console.error)
    await as(accounts.owner, async () => {
      const linked = createConfigItem({
        projectId: ids.project,
        name: 'DB_URL',
        value: 'encrypted',
        sensitive: true,
        position: 0,
        category: 'Database',
        secretManagerName: 'db-url',
        secretManagerConfigId: 'sm1',
        secretManagerVersion: '3',
        secretManagerLastSyncAt: '2026-12-16T07:00:00Z',
      })
      const plain = createConfigItem({
        projectId: ids.project,
        name: 'PORT',
        value: 'e',
        sensitive: false,
        position: 1,
      })
      await ProjectService.syncConfig(ids.project, [linked, plain])
      const answer = await apiClient.get<unknown[]>(`/projects/${ids.project}/config`)
      const read = configItemList.safeParse(answer)
      const expected = z.array(configItemSchema).safeParse(answer)
      expect(read.success && expected.success).toBe(true)
      if (!read.success || !expected.success) return
      expect(read.data).toStrictEqual(expected.data)
      expect(read.data.map((item) => Object.keys(item))).toEqual(expected.data.map((item) => Object.keys(item)))
      expect(read.data[0]).toMatchObject({ category: 'Database', creator: { name: 'Olga' } })

      const restore = answeredChanged('/config', (items) => [items[0], { ...items[1], sensitive: 'false' }])
      try {
        await expect(ProjectService.getConfig(ids.project)).rejects.toMatchObject({ message: UNREADABLE_ANSWER })
        expect(toast).toHaveBeenCalledWith(UNREADABLE_ANSWER)
        expect(logged).toHaveBeenCalledWith('Unreadable answer', 'GET', `/projects/${ids.project}/config`, [
          '1.sensitive: invalid_type',
        ])
      } finally {
        restore()
      }
    })
  })
})
