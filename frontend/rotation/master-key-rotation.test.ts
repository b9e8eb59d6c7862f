// @vitest-environment-options {"url": "http://localhost:1420/"}
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceService } from '@/api/device-service'
import { OrganizationService } from '@/api/organization-service'
import { ProjectService } from '@/api/project-service'
import { TeamService } from '@/api/team-service'
import { encryptAndSyncConfig, fetchAndDecryptConfig } from '@/sync/remote-config'
import { CryptoService, type KeyPair } from '@/crypto/crypto-service'
import { organizationKeyForNewMember, teamKeyForNewMember } from '@/stores/member-keys'
import { MasterKeyService } from '@/crypto/master-key-service'
import { useOrganizationStore } from '@/stores/organization-store'
import { useProjectKeys } from '@/stores/project-keys'
import { reloadKeys } from '@/shell/reload-keys'
import { FakeBridge } from '@/testing/fake-bridge'
import { StandInService, standInBuilt, type StandInAccount } from '@/testing/stand-in-service'
import { useAuthStore } from '@/stores/auth-store'
import { takeUpPendingMasterKey } from './pending-master-key'
import { useVaultStore } from '@/stores/vault-store'
import { masterKeyOpening } from '@/crypto/sealed-master-key'
import { rotateMasterKey, type MasterKeyRotationDeps } from './master-key-rotation'

const publicKeyOf = masterKeyOpening.publicKeyOf

describe.skipIf(!standInBuilt)('master key rotation against the stand-in service', () => {
  let service: StandInService
  let ann: StandInAccount
  let oldPhrase: string
  let laptop: KeyPair
  let desktop: KeyPair
  /** What each of Ann's projects holds, by project name. */
  const values = { 'acme-app': 'acme-secret', 'beta-app': 'beta-secret', 'corp-app': 'corp-secret' }
  let organizations: { acme: string; beta: string; corp: string }

  beforeAll(async () => {
    service = await StandInService.start()
  })
  afterAll(() => service?.stop())

  /** A fresh interface acting as that account with that master key held. */
  function actAs(account: StandInAccount, masterKey: string | null) {
    setActivePinia(createPinia())
    service.actAs(account)
    if (masterKey) MasterKeyService.setMasterKey(masterKey)
    else MasterKeyService.clear()
  }

  async function signUp(name: string, masterKey: string) {
    const account = await service.signIn(name, `${name}-${crypto.randomUUID()}@example.com`)
    await service.call(account, 'PUT', '/me/public-key', { publicKey: publicKeyOf(masterKey) })
    return { ...account, user: { ...account.user, publicKey: publicKeyOf(masterKey) } }
  }

  async function projectWithValue(organizationId: string, teamId: string, name: keyof typeof values) {
    await useOrganizationStore().createProject(organizationId, teamId, name)
    const listed = (await ProjectService.getProjects()).find((project) => project.name === name)!
    const { projectKey } = await useProjectKeys().decryptProjectKeys(await ProjectService.getProject(listed.id))
    const item = {
      id: crypto.randomUUID(),
      projectId: listed.id,
      name: 'SECRET',
      value: values[name],
      sensitive: true,
      position: 0,
    }
    await encryptAndSyncConfig(listed.id, projectKey, [item])
  }

  async function createOrganization(name: string) {
    const created = await useOrganizationStore().createOrganization(name)
    const teams = await TeamService.getTeams(created.id)
    return { id: created.id, generalTeam: teams[0]! }
  }

  /** Everything Ann can reach, opened with the given master key; fails on the first key that does not open. */
  async function openEverything(masterKey: string) {
    actAs(ann, masterKey)
    const store = useOrganizationStore()
    const held = await Promise.all(
      [organizations.acme, organizations.beta, organizations.corp].map((id) => store.unlockOrganization(id)),
    )
    const teamKeys = await Promise.all(
      (await TeamService.getMyTeams()).map((team) => CryptoService.decryptKey(masterKey, team.encryptedTeamKey)),
    )
    const opened: Record<string, string> = {}
    for (const listed of await ProjectService.getProjects()) {
      const { projectKey } = await useProjectKeys().decryptProjectKeys(await ProjectService.getProject(listed.id))
      opened[listed.name] = (await fetchAndDecryptConfig(listed.id, projectKey))[0]!.value
    }
    return { organizationKeysHeld: held.map((key) => key !== null), teamKeys: teamKeys.length, opened }
  }

  function rotationDeps(overrides: Partial<MasterKeyRotationDeps> = {}): MasterKeyRotationDeps {
    const auth = useAuthStore()
    return {
      identity: {
        getMasterKeyPair: () => MasterKeyService.getMasterKeyPair(),
        generateRecoveryPhrase: () => MasterKeyService.generateRecoveryPhrase(),
        deriveMasterKey: (phrase) => MasterKeyService.deriveMasterKey(phrase),
        setMasterKey: (key) => MasterKeyService.setMasterKey(key),
      },
      crypto: {
        encryptKey: (key, value) => CryptoService.encryptKey(key, value),
        decryptKey: (key, sealed) => CryptoService.decryptKey(key, sealed),
        publicKeyOf,
      },
      service: {
        getDevices: () => DeviceService.getDevices(),
        getMyTeams: () => TeamService.getMyTeams(),
        getOrganizations: () => OrganizationService.getOrganizations(),
        getOrganization: (id) => OrganizationService.getOrganization(id),
      },
      rotate: (body) => auth.rotateMasterKey(body),
      vault: { savePendingMasterKey: async () => {}, commitPendingMasterKey: async () => {} },
      setStatus: () => {},
      ...overrides,
    }
  }

  const published = async () =>
    ((await (await service.call(ann, 'GET', '/me')).json()) as { publicKey: string }).publicKey

  // Ann owns Acme, is an admin of Bo's Beta and a plain member of Cy's Corp, in its team Ops; two devices.
  beforeEach(async () => {
    for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
    service.route()
    oldPhrase = MasterKeyService.generateRecoveryPhrase()
    const annKey = await MasterKeyService.deriveMasterKey(oldPhrase)
    const boKey = CryptoService.generateAesKey()
    const cyKey = CryptoService.generateAesKey()
    ann = await signUp('Ann', annKey)
    const bo = await signUp('Bo', boKey)
    const cy = await signUp('Cy', cyKey)
    const annPublicKey = publicKeyOf(annKey)

    actAs(ann, annKey)
    const acme = await createOrganization('Acme')
    await projectWithValue(acme.id, acme.generalTeam.id, 'acme-app')
    laptop = CryptoService.generateKeyPair()
    desktop = CryptoService.generateKeyPair()
    for (const [name, keys] of [
      ['Laptop', laptop],
      ['Desktop', desktop],
    ] as const) {
      const encryptedMasterKey = await CryptoService.encryptKey(keys.publicKey, annKey)
      await service.call(ann, 'POST', '/devices', { name, publicKey: keys.publicKey, encryptedMasterKey })
    }

    actAs(bo, boKey)
    const beta = await createOrganization('Beta')
    await projectWithValue(beta.id, beta.generalTeam.id, 'beta-app')
    await OrganizationService.addOrganizationMember(beta.id, {
      userId: ann.user.id,
      role: 'admin',
      encryptedOrganizationKey: await organizationKeyForNewMember(beta.id, 'admin', annPublicKey),
    })

    actAs(cy, cyKey)
    const corp = await createOrganization('Corp')
    await useOrganizationStore().createTeam(corp.id, 'Ops')
    const ops = (await TeamService.getTeams(corp.id)).find((team) => team.name === 'Ops')!
    await projectWithValue(corp.id, ops.id, 'corp-app')
    await OrganizationService.addOrganizationMember(corp.id, { userId: ann.user.id, role: 'member' })
    await TeamService.addTeamMember(ops.id, {
      userId: ann.user.id,
      role: 'member',
      encryptedTeamKey: await teamKeyForNewMember(corp.id, ops, annPublicKey),
    })
    organizations = { acme: acme.id, beta: beta.id, corp: corp.id }
  })

  const everything = { organizationKeysHeld: [true, true, false], teamKeys: 2, opened: values }

  it('moves every key to the new identity, for the other device and for the new phrase alike', async () => {
    const oldKey = await MasterKeyService.deriveMasterKey(oldPhrase)
    expect(await openEverything(oldKey)).toEqual(everything)

    actAs(ann, oldKey)
    const statuses: string[] = []
    const { phrase, saveFailure } = await rotateMasterKey(rotationDeps({ setStatus: (text) => statuses.push(text) }))
    expect(saveFailure).toBe('')
    expect(statuses).toContain('Processing 2 team keys...')
    expect(statuses.at(-1)).toBe('Key rotation complete! Please save your new recovery phrase.')
    const newKey = await MasterKeyService.deriveMasterKey(phrase)
    expect(MasterKeyService.getMasterKey()).toBe(newKey)
    expect(await published()).toBe(publicKeyOf(newKey))

    // The desktop still holds the old key until it reloads its keys from its own device record.
    actAs(ann, oldKey)
    let reloaded = ''
    const toast = { error: vi.fn(), success: vi.fn() }
    await reloadKeys({
      clearMismatch: () => {},
      fetchUser: async () => {},
      publishedMasterPublicKey: () => publicKeyOf(newKey),
      vault: { status: 'unlocked', ...desktop, saveMasterKey: async () => {} },
      listDevices: () => DeviceService.getDevices(),
      opening: masterKeyOpening,
      setMasterKey: (key) => (reloaded = key),
      toast,
    })
    expect(toast.success).toHaveBeenCalledWith('Keys reloaded successfully')
    expect(reloaded).toBe(newKey)
    expect(await openEverything(reloaded)).toEqual(everything)

    // A fresh install recovering with the new phrase derives the same key; the old phrase opens nothing now.
    expect(await openEverything(await MasterKeyService.deriveMasterKey(phrase))).toEqual(everything)
    expect(publicKeyOf(oldKey)).not.toBe(await published())
    await expect(openEverything(oldKey)).rejects.toThrow()
  })

  it('is refused whole when it leaves out an organization key', async () => {
    const oldKey = await MasterKeyService.deriveMasterKey(oldPhrase)
    actAs(ann, oldKey)
    const auth = useAuthStore()
    const leavingOutOne = rotationDeps({
      rotate: (body) => auth.rotateMasterKey({ ...body, organizationKeys: body.organizationKeys.slice(1) }),
    })
    await expect(rotateMasterKey(leavingOutOne)).rejects.toThrow(/organizationKeys must cover/)
    expect(MasterKeyService.getMasterKey()).toBe(oldKey)
    expect(await published()).toBe(publicKeyOf(oldKey))
    expect(await openEverything(oldKey)).toEqual(everything)
    const keysOf = new Map([laptop, desktop].map((keys) => [keys.publicKey, keys]))
    for (const device of await DeviceService.getDevices()) {
      const { privateKey } = keysOf.get(device.publicKey)!
      expect(await CryptoService.decryptKey(privateKey, device.encryptedMasterKey!)).toBe(oldKey)
    }
  })

  it('keeps the new key when saving it after the acceptance fails, and takes it up at the next unlock', async () => {
    const oldKey = await MasterKeyService.deriveMasterKey(oldPhrase)
    actAs(ann, oldKey)
    const bridge = new FakeBridge().install()
    const vault = useVaultStore()
    vault.setUserId(ann.user.id)
    await vault.initVault('correct horse')
    await vault.saveMasterKey(oldKey)

    const auth = useAuthStore()
    const { phrase, saveFailure } = await rotateMasterKey(
      rotationDeps({
        vault,
        rotate: async (body) => {
          await auth.rotateMasterKey(body)
          bridge.failing.set('plugin:vault|save', 'disk full')
        },
      }),
    )
    expect(saveFailure).toBe('disk full')
    const newKey = await MasterKeyService.deriveMasterKey(phrase)
    expect(bridge.storedRecord(ann.user.id, 'master_key')).toBe(oldKey)
    expect(bridge.storedRecord(ann.user.id, 'pending_master_key')).toBe(newKey)

    // The next start: the vault still opens with the old key, and the service says the new one took effect.
    bridge.failing.clear()
    actAs(ann, null)
    const reopened = useVaultStore()
    reopened.setUserId(ann.user.id)
    await reopened.unlockVault('correct horse')
    expect(MasterKeyService.getMasterKey()).toBe(oldKey)
    await takeUpPendingMasterKey({
      vault: reopened,
      publishedPublicKey: published,
      publicKeyOf,
      setMasterKey: (key) => MasterKeyService.setMasterKey(key),
    })
    expect(MasterKeyService.getMasterKey()).toBe(newKey)
    expect(bridge.storedRecord(ann.user.id, 'master_key')).toBe(newKey)
    expect(bridge.storedRecord(ann.user.id, 'pending_master_key')).toBe('')
  })
})
