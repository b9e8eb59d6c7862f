import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { CryptoService } from '@/crypto/crypto-service'
import { type FakeRotationBody, perUserService } from '@/testing/per-user-service'
import {
  addMember,
  createWorkspace,
  openProject,
  signInAs,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import KeyRotation from './KeyRotation.vue'

vi.mock('@/api/project-service', async () => ({
  ProjectService: (await import('@/testing/per-user-service')).perUserService.projectService,
}))
vi.mock('@/api/organization-service', async () => ({
  OrganizationService: (await import('@/testing/per-user-service')).perUserService.organizationService,
}))
vi.mock('@/api/team-service', async () => ({
  TeamService: (await import('@/testing/per-user-service')).perUserService.teamService,
}))
vi.mock('@/api/rotation-service', async () => ({
  RotationService: (await import('@/testing/per-user-service')).perUserService.rotationService,
}))
vi.mock('@/api/secret-manager-config-service', async () => ({
  SecretManagerConfigService: (await import('@/testing/per-user-service')).perUserService.secretManagerConfigService,
}))
vi.mock('@/vault/auth-store', async () => (await import('@/testing/session-stores')).authStoreModule())
vi.mock('@/vault/vault-store', async () => (await import('@/testing/session-stores')).vaultStoreModule())

const VALUES = { HOST: 'db.internal', PORT: '5432', EMPTY: '' }
const FILE_KEY = CryptoService.generateAesKey()
const CREDENTIALS = '{"type":"service_account"}'

let ann: WorkspaceUser, dan: WorkspaceUser, eve: WorkspaceUser, bo: WorkspaceUser, cy: WorkspaceUser
let workspace: Workspace
let oldKey: string

/** Ann owns the organization; Dan and Eve are admins; Bo is in the project's team, Cy in a second team with access. */
beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  perUserService.reset()
  ann = perUserService.addUser('ann')
  dan = perUserService.addUser('dan')
  eve = perUserService.addUser('eve')
  bo = perUserService.addUser('bo')
  cy = perUserService.addUser('cy')
  workspace = await createWorkspace(ann)
  await signInAs(ann).createTeam(workspace.organizationId, 'Ops')
  const opsTeamId = [...perUserService.teams.keys()].at(-1)!
  await addMember(workspace, ann, dan, 'admin')
  await addMember(workspace, ann, eve, 'admin')
  await addMember(workspace, ann, bo, 'member', workspace.teamId)
  await addMember(workspace, ann, cy, 'member', opsTeamId)

  const opened = await openProject(ann, workspace.projectId)
  oldKey = opened.projectKey
  const opsKey = await CryptoService.decryptKey(
    ann.keys.privateKey,
    perUserService.teams.get(opsTeamId)!.members.get(ann.id)!.encryptedTeamKey,
  )
  const project = perUserService.projects.get(workspace.projectId)!
  project.projectKeys.set(opsTeamId, await CryptoService.encryptValue(opsKey, oldKey))
  project.config = await Promise.all(
    Object.entries(VALUES).map(async ([name, value], position) => ({
      id: `item-${name}`,
      projectId: project.id,
      name,
      value: await CryptoService.encryptValue(oldKey, value),
      sensitive: true,
      position,
    })),
  )
  project.files!.push({
    id: 'file-1',
    name: 'a.bin',
    data: 'AAAA',
    encryptedFek: await CryptoService.encryptValue(oldKey, FILE_KEY),
    checksum: '',
    mimeType: 'application/octet-stream',
    sizeBytes: 3,
    uploadedBy: ann.id,
  })
  project.secretManagers!.push({
    id: 'sm-1',
    name: 'Google',
    encryptedKey: await CryptoService.encryptValue(oldKey, CREDENTIALS),
    createdAt: '2026-01-01T00:00:00Z',
  })
})

async function mountRotationAs(user: WorkspaceUser) {
  const { project, projectKey, teamKey } = await openProject(user, workspace.projectId)
  const wrapper = mount(KeyRotation, { props: { project, decryptedKey: projectKey, teamKey } })
  await vi.waitFor(() => expect(wrapper.text()).not.toContain('Loading rotation status...'))
  return wrapper
}

type Wrapper = Awaited<ReturnType<typeof mountRotationAs>>

function button(wrapper: Wrapper, text: string) {
  const found = wrapper.findAll('button').find((candidate) => candidate.text() === text)
  if (!found) throw new Error(`no button ${text}`)
  return found
}

async function press(wrapper: Wrapper, text: string, until: () => void) {
  await button(wrapper, text).trigger('click')
  await vi.waitFor(until)
}

const shows = (wrapper: Wrapper, testId: string) => () =>
  expect(wrapper.find(`[data-testid="${testId}"]`).exists()).toBe(true)

async function initiateAsAnn() {
  const wrapper = await mountRotationAs(ann)
  await press(wrapper, 'Rotate Encryption Key', shows(wrapper, 'rotation-success'))
  expect(wrapper.get('[data-testid="rotation-success"]').text()).toBe('Key rotation initiated. Awaiting 2 approval(s).')
  return wrapper
}

async function verifyAs(user: WorkspaceUser) {
  const wrapper = await mountRotationAs(user)
  await press(wrapper, 'Verify Decryption', shows(wrapper, 'verification-result'))
  return wrapper
}

describe('rotating the project key', () => {
  it('re-encrypts everything, is verified and approved by two admins, and leaves nothing under the old key', async () => {
    await initiateAsAnn()
    const body = perUserService.sent.find((entry) => entry.call === 'initiateRotation')!.body as Record<
      string,
      unknown[]
    >
    expect(body.teamEncryptedKeys).toHaveLength(2)
    expect(body.reEncryptedConfigItems).toHaveLength(3)
    expect(body.reEncryptedFileFEKs).toHaveLength(1)
    expect(body.reEncryptedSecretManagerKeys).toHaveLength(1)

    for (const [admin, outcome] of [
      [dan, 'Approval recorded. Waiting for more approvals.'],
      [eve, 'Key rotation approved and completed!'],
    ] as const) {
      const wrapper = await verifyAs(admin)
      expect(wrapper.get('[data-testid="verification-result"]').text()).toBe('Verification passed - all values match')
      await press(wrapper, 'Approve', shows(wrapper, 'rotation-success'))
      expect(wrapper.get('[data-testid="rotation-success"]').text()).toBe(outcome)
      expect(wrapper.emitted('rotated')).toEqual(admin === eve ? [[]] : undefined)
    }

    const project = perUserService.projects.get(workspace.projectId)!
    expect(project.keyVersion).toBe(2)
    for (const reader of [bo, cy]) {
      const { projectKey } = await openProject(reader, workspace.projectId)
      expect(projectKey).not.toBe(oldKey)
      const values = await Promise.all(
        project.config.map((item) => CryptoService.decryptValue(projectKey, String(item.value))),
      )
      expect(values).toEqual(Object.values(VALUES))
      expect(await CryptoService.decryptValue(projectKey, project.files![0]!.encryptedFek)).toBe(FILE_KEY)
      expect(await CryptoService.decryptValue(projectKey, project.secretManagers![0]!.encryptedKey)).toBe(CREDENTIALS)
    }
    const underOldKey = [
      ...project.config.map((item) => String(item.value)),
      project.files![0]!.encryptedFek,
      project.secretManagers![0]!.encryptedKey,
    ]
    for (const value of underOldKey) await expect(CryptoService.decryptValue(oldKey, value)).rejects.toThrow()
  })

  it('stops at a value that does not decrypt and sends nothing', async () => {
    const project = perUserService.projects.get(workspace.projectId)!
    project.config[1]!.value = await CryptoService.encryptValue(CryptoService.generateAesKey(), 'lost')
    const wrapper = await mountRotationAs(ann)
    await press(wrapper, 'Rotate Encryption Key', shows(wrapper, 'rotation-error'))
    expect(wrapper.get('[data-testid="rotation-error"]').text()).toMatch(
      /^Failed to initiate rotation: Value of "PORT" does not decrypt with the current key/,
    )
    expect(perUserService.sent.some((entry) => entry.call === 'initiateRotation')).toBe(false)
  })

  it('goes stale when the configuration changes while it waits', async () => {
    await initiateAsAnn()
    const project = perUserService.projects.get(workspace.projectId)!
    await perUserService.projectService.syncConfig(project.id, project.config.slice(1))
    const wrapper = await mountRotationAs(dan)
    expect(wrapper.find('[data-testid="rotation-pending"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="rotation-stale"]').text()).toContain('A previous rotation became stale')
  })

  // Junk under the new key: after a commit nobody could open what it replaced.
  const tampering = {
    'a value replaced': async (body: FakeRotationBody, newKey: string) => {
      body.reEncryptedConfigItems[0]!.value = await CryptoService.encryptValue(newKey, 'attacker.example')
      return ["HOST: values don't match (possible tampering)"]
    },
    'a file key replaced': async (body: FakeRotationBody, newKey: string) => {
      body.reEncryptedFileFEKs![0]!.encryptedFek = await CryptoService.encryptValue(
        newKey,
        CryptoService.generateAesKey(),
      )
      return ["a.bin: file key doesn't match (possible tampering)"]
    },
    'credentials under another key': async (body: FakeRotationBody) => {
      body.reEncryptedSecretManagerKeys![0]!.encryptedKey = await CryptoService.encryptValue(oldKey, CREDENTIALS)
      return [expect.stringMatching(/^Google: decryption failed - /)]
    },
  }
  it.each(Object.entries(tampering))(
    'fails verification on %s, keeps Approve disabled and reports it on rejection',
    async (_case, tamper) => {
      await initiateAsAnn()
      const rotation = perUserService.pendingRotation(workspace.projectId)!
      const newKey = await CryptoService.decryptValue(
        (await openProject(ann, workspace.projectId)).teamKey,
        rotation.body.teamEncryptedKeys.find((entry) => entry.teamId === workspace.teamId)!.encryptedProjectKey,
      )
      const lines = await tamper(rotation.body, newKey)

      const wrapper = await verifyAs(dan)
      const [heading, ...shown] = wrapper
        .get('[data-testid="verification-result"]')
        .findAll('p')
        .map((line) => line.text())
      expect(heading).toBe('Verification failed')
      expect(shown).toEqual(lines)
      expect(button(wrapper, 'Approve').attributes('disabled')).toBeDefined()
      await press(wrapper, 'Reject', shows(wrapper, 'rotation-success'))
      expect(perUserService.sent.at(-1)).toEqual({
        call: 'rejectRotation',
        body: { comment: `Verification failed: ${shown.join(', ')}` },
      })
    },
  )

  it('shows a plain member the pending rotation and Cancel, but neither verification nor votes', async () => {
    await initiateAsAnn()
    const wrapper = await mountRotationAs(bo)
    expect(wrapper.get('[data-testid="rotation-pending"]').text()).toContain('Pending Rotation to v2')
    expect(wrapper.get('[data-testid="rotation-approvals"]').text()).toBe('Approvals: 0 / 2')
    const labels = wrapper.findAll('button').map((candidate) => candidate.text())
    expect(labels).toEqual(['Cancel'])
  })
})
