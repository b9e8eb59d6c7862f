// @vitest-environment-options {"url": "http://localhost:1420/"}
import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { ProjectService } from '@/api/project-service'
import type { ConfigItem, Rotation } from '@/api/records'
import { RotationService } from '@/api/rotation-service'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { TeamService } from '@/api/team-service'
import { bytesToHex, sha256 } from '@/platform/bytes'
import { CryptoService } from '@/crypto/crypto-service'
import {
  addMember,
  addUsers,
  createTeam,
  createWorkspace,
  openProject,
  signInAs,
  standIn,
  useStandInWorkspace,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import KeyRotation from './KeyRotation.vue'

useStandInWorkspace()

const VALUES = { HOST: 'db.internal', PORT: '5432', EMPTY: '' }
const FILE_KEY = CryptoService.generateAesKey()
const CREDENTIALS = '{"type":"service_account"}'

let ann: WorkspaceUser, dan: WorkspaceUser, eve: WorkspaceUser, bo: WorkspaceUser, cy: WorkspaceUser
let workspace: Workspace
let oldKey: string
let items: ConfigItem[]

/** What the project holds, as a reader fetches it. */
async function stored(reader: WorkspaceUser) {
  signInAs(reader)
  const [project, config, files, secretManagers] = await Promise.all([
    ProjectService.getProject(workspace.projectId),
    ProjectService.getConfig(workspace.projectId),
    ProjectService.getFilesForRotation(workspace.projectId),
    SecretManagerConfigService.getConfigs(workspace.projectId),
  ])
  return { keyVersion: project.keyVersion, config, files, secretManagers }
}

/** Ann owns the organization; Dan and Eve are admins; Bo is in the project's team, Cy in a second team with access. */
beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  ;[ann, dan, eve, bo, cy] = await addUsers('ann', 'dan', 'eve', 'bo', 'cy')
  workspace = await createWorkspace(ann)
  const opsTeamId = await createTeam(workspace, ann, 'Ops')
  await addMember(workspace, ann, dan, 'admin')
  await addMember(workspace, ann, eve, 'admin')
  await addMember(workspace, ann, bo, 'member', workspace.teamId)
  await addMember(workspace, ann, cy, 'member', opsTeamId)

  const opened = await openProject(ann, workspace.projectId)
  oldKey = opened.projectKey
  const opsTeam = (await TeamService.getTeams(workspace.organizationId)).find((team) => team.id === opsTeamId)!
  const opsKey = await CryptoService.decryptKey(ann.keys.privateKey, opsTeam.userEncryptedKey!)
  await ProjectService.addTeamToProject(workspace.projectId, {
    teamId: opsTeamId,
    encryptedProjectKey: await CryptoService.encryptValue(opsKey, oldKey),
  })
  items = await Promise.all(
    Object.entries(VALUES).map(async ([name, value], position) => ({
      id: `item-${name}`,
      projectId: workspace.projectId,
      name,
      value: await CryptoService.encryptValue(oldKey, value),
      sensitive: true,
      position,
    })),
  )
  await ProjectService.syncConfig(workspace.projectId, items)
  const bytes = new Uint8Array(3)
  await ProjectService.uploadFile(workspace.projectId, {
    file: new Blob([bytes]),
    name: 'a.bin',
    encryptedFek: await CryptoService.encryptValue(oldKey, FILE_KEY),
    checksum: bytesToHex(await sha256(bytes)),
    mimeType: 'application/octet-stream',
    originalSize: 3,
  })
  await SecretManagerConfigService.createConfig(
    workspace.projectId,
    'Google',
    await CryptoService.encryptValue(oldKey, CREDENTIALS),
  )
  standIn().forget()
})

async function mountRotationAs(user: WorkspaceUser) {
  const { project, projectKey, teamKey } = await openProject(user, workspace.projectId)
  const wrapper = mount(KeyRotation, { props: { project, decryptedKey: projectKey, teamKey } })
  // The loading state shows from the first render on.
  await nextTick()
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

it('offers no rotation while the status failed to load, and Retry reads it again', async () => {
  vi.spyOn(RotationService, 'getPendingRotation').mockRejectedValueOnce(new Error('Cannot reach the Kovra service.'))
  const wrapper = await mountRotationAs(ann)
  expect(wrapper.get('[data-testid="rotation-status-error"]').text()).toContain(
    'Failed to load rotation status: Cannot reach the Kovra service.',
  )
  expect(wrapper.text()).not.toContain('Rotate Encryption Key')
  await press(wrapper, 'Retry', shows(wrapper, 'rotation-initiate'))
  expect(wrapper.find('[data-testid="rotation-status-error"]').exists()).toBe(false)
})

describe('rotating the project key', () => {
  it('re-encrypts everything, is verified and approved by two admins, and leaves nothing under the old key', async () => {
    await initiateAsAnn()
    const [body] = standIn().bodiesOf(`POST /projects/${workspace.projectId}/rotation`) as Array<
      Record<string, unknown[]>
    >
    expect(body!.teamEncryptedKeys).toHaveLength(2)
    expect(body!.reEncryptedConfigItems).toHaveLength(3)
    expect(body!.reEncryptedFileFEKs).toHaveLength(1)
    expect(body!.reEncryptedSecretManagerKeys).toHaveLength(1)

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

    const project = await stored(ann)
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
    const lost = await CryptoService.encryptValue(CryptoService.generateAesKey(), 'lost')
    signInAs(ann)
    await ProjectService.syncConfig(
      workspace.projectId,
      items.map((item, i) => (i === 1 ? { ...item, value: lost } : item)),
    )
    const wrapper = await mountRotationAs(ann)
    await press(wrapper, 'Rotate Encryption Key', shows(wrapper, 'rotation-error'))
    expect(wrapper.get('[data-testid="rotation-error"]').text()).toMatch(
      /^Failed to initiate rotation: Value of "PORT" does not decrypt with the current key/,
    )
    expect(standIn().bodiesOf(`POST /projects/${workspace.projectId}/rotation`)).toEqual([])
  })

  it('goes stale when the configuration changes while it waits', async () => {
    await initiateAsAnn()
    signInAs(ann)
    await ProjectService.syncConfig(workspace.projectId, items.slice(1))
    const wrapper = await mountRotationAs(dan)
    expect(wrapper.find('[data-testid="rotation-pending"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="rotation-stale"]').text()).toContain('A previous rotation became stale')
  })

  /** What a pending rotation would install, as its snapshots carry it. */
  interface RotationSnapshots {
    teamEncryptedKeys: Array<{ teamId: string; encryptedProjectKey: string }>
    reEncryptedConfigItems: Array<{ id: string; value: string }>
    reEncryptedFileFEKs: Array<{ id: string; encryptedFek: string }>
    reEncryptedSecretManagerKeys: Array<{ id: string; encryptedKey: string }>
  }
  const snapshotsOf = (pending: Rotation): RotationSnapshots => ({
    teamEncryptedKeys: JSON.parse(pending.teamEncryptedKeys),
    reEncryptedConfigItems: JSON.parse(pending.encryptedConfigsSnapshot),
    reEncryptedFileFEKs: JSON.parse(pending.encryptedFileKeysSnapshot!),
    reEncryptedSecretManagerKeys: JSON.parse(pending.encryptedSecretManagerKeysSnapshot!),
  })
  /** From now on the service hands out the pending rotation with these snapshots, as a service that tampers. */
  function tamperPendingRotation(snapshots: RotationSnapshots) {
    standIn().tamper(async (request, answer) => {
      if (request.method !== 'GET' || request.path !== `/projects/${workspace.projectId}/rotation`) return answer
      const state = await answer.json()
      state.pending = {
        ...state.pending,
        teamEncryptedKeys: JSON.stringify(snapshots.teamEncryptedKeys),
        encryptedConfigsSnapshot: JSON.stringify(snapshots.reEncryptedConfigItems),
        encryptedFileKeysSnapshot: JSON.stringify(snapshots.reEncryptedFileFEKs),
        encryptedSecretManagerKeysSnapshot: JSON.stringify(snapshots.reEncryptedSecretManagerKeys),
      }
      return new Response(JSON.stringify(state), { status: answer.status, headers: answer.headers })
    })
  }

  // Junk under the new key: after a commit nobody could open what it replaced.
  const tampering = {
    'a value replaced': async (body: RotationSnapshots, newKey: string) => {
      body.reEncryptedConfigItems[0]!.value = await CryptoService.encryptValue(newKey, 'attacker.example')
      return ["HOST: values don't match (possible tampering)"]
    },
    'a file key replaced': async (body: RotationSnapshots, newKey: string) => {
      body.reEncryptedFileFEKs![0]!.encryptedFek = await CryptoService.encryptValue(
        newKey,
        CryptoService.generateAesKey(),
      )
      return ["a.bin: file key doesn't match (possible tampering)"]
    },
    'credentials under another key': async (body: RotationSnapshots) => {
      body.reEncryptedSecretManagerKeys![0]!.encryptedKey = await CryptoService.encryptValue(oldKey, CREDENTIALS)
      return [expect.stringMatching(/^Google: decryption failed - /)]
    },
  }
  it.each(Object.entries(tampering))(
    'fails verification on %s, keeps Approve disabled and reports it on rejection',
    async (_case, tamper) => {
      await initiateAsAnn()
      const { teamKey } = await openProject(ann, workspace.projectId)
      const { pending } = await RotationService.getPendingRotation(workspace.projectId)
      const snapshots = snapshotsOf(pending!)
      const newKey = await CryptoService.decryptValue(
        teamKey,
        snapshots.teamEncryptedKeys.find((entry) => entry.teamId === workspace.teamId)!.encryptedProjectKey,
      )
      const lines = await tamper(snapshots, newKey)
      tamperPendingRotation(snapshots)

      const wrapper = await verifyAs(dan)
      const [heading, ...shown] = wrapper
        .get('[data-testid="verification-result"]')
        .findAll('p')
        .map((line) => line.text())
      expect(heading).toBe('Verification failed')
      expect(shown).toEqual(lines)
      expect(button(wrapper, 'Approve').attributes('disabled')).toBeDefined()
      await press(wrapper, 'Reject', shows(wrapper, 'rotation-success'))
      expect(standIn().changes().at(-1)).toEqual({
        method: 'POST',
        path: `/projects/${workspace.projectId}/rotation/${pending!.id}/reject`,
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
