// @vitest-environment-options {"url": "http://localhost:1420/"}
import { beforeEach, expect, it, vi } from 'vitest'
import { KeyRotatedError, underProjectKey } from '@/api/key-rotated'
import { ProjectService } from '@/api/project-service'
import { RotationService } from '@/api/rotation-service'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { TeamService } from '@/api/team-service'
import { CryptoService } from '@/crypto/crypto-service'
import {
  createTeam,
  createWorkspace,
  addUsers,
  openProject,
  standIn,
  useStandInWorkspace,
  type OpenedProject,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import { encryptAndSyncConfig } from './remote-config'
import { useEnvSync } from './use-env-sync'

useStandInWorkspace()

let ann: WorkspaceUser
let workspace: Workspace
let before: OpenedProject
let opsTeamId: string
let secretManagerId: string

/** What a reader of the project finds stored. */
async function stored() {
  const id = workspace.projectId
  const [config, files, secretManagers, teams] = await Promise.all([
    ProjectService.getConfig(id),
    ProjectService.getFiles(id),
    SecretManagerConfigService.getConfigs(id),
    ProjectService.getProjectTeams(id),
  ])
  return { config, files, secretManagers, teams }
}

// Ann opens the project under its first key; then the key is rotated (she is the only owner: it commits at once)
// while her screens still hold the first key and its version.
beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  ;[ann] = await addUsers('ann')
  workspace = await createWorkspace(ann)
  opsTeamId = await createTeam(workspace, ann, 'Ops')
  before = await openProject(ann, workspace.projectId)
  const credentials = await CryptoService.encryptValue(before.projectKey, '{"type":"service_account"}')
  await SecretManagerConfigService.createConfig(workspace.projectId, 'prod', credentials, before.project.keyVersion)
  secretManagerId = (await SecretManagerConfigService.getConfigs(workspace.projectId))[0]!.id

  const newKey = CryptoService.generateProjectKey()
  const answer = await RotationService.initiateRotation(workspace.projectId, {
    teamEncryptedKeys: [
      { teamId: workspace.teamId, encryptedProjectKey: await CryptoService.encryptValue(before.teamKey, newKey) },
    ],
    reEncryptedConfigItems: [],
    reEncryptedSecretManagerKeys: [
      { id: secretManagerId, encryptedKey: await CryptoService.encryptValue(newKey, '{"type":"service_account"}') },
    ],
  })
  expect(answer.committed).toBe(true)
})

const underOldKey = async (value: string) => CryptoService.encryptValue(before.projectKey, value)

it.each([
  [
    "the editor's save",
    (version?: number) =>
      encryptAndSyncConfig(
        workspace.projectId,
        before.projectKey,
        [{ id: 'i1', projectId: workspace.projectId, name: 'HOST', value: 'db', sensitive: true, position: 0 }],
        before.project.configChecksum,
        version,
      ),
  ],
  [
    "the .env card's Push",
    (version?: number) =>
      useEnvSync().pushToRemote(
        workspace.projectId,
        before.projectKey,
        [{ name: 'HOST', value: 'db' }],
        [],
        before.project.configChecksum,
        version,
      ),
  ],
  [
    'a file upload',
    async (version?: number) =>
      ProjectService.uploadFile(workspace.projectId, {
        file: new Blob([new Uint8Array(4)]),
        name: 'notes.txt',
        encryptedFek: await underOldKey(CryptoService.generateAesKey()),
        checksum: '0'.repeat(64),
        mimeType: 'text/plain',
        originalSize: 4,
        keyVersion: version,
      }),
  ],
  [
    'a new Secret Manager configuration',
    async (version?: number) =>
      SecretManagerConfigService.createConfig(workspace.projectId, 'staging', await underOldKey('{}'), version),
  ],
  [
    'a changed Secret Manager configuration',
    async (version?: number) =>
      SecretManagerConfigService.updateConfig(
        workspace.projectId,
        secretManagerId,
        'prod',
        await underOldKey('{}'),
        version,
      ),
  ],
  [
    'access for another team',
    async (version?: number) => {
      const ops = (await TeamService.getTeams(workspace.organizationId)).find((team) => team.id === opsTeamId)!
      const opsKey = await CryptoService.decryptKey(ann.keys.privateKey, ops.userEncryptedKey!)
      return ProjectService.addTeamToProject(workspace.projectId, {
        teamId: opsTeamId,
        encryptedProjectKey: await CryptoService.encryptValue(opsKey, before.projectKey),
        keyVersion: version,
      })
    },
  ],
])('%s names the key version it used, and one a rotation retired stores nothing', async (_, write) => {
  const kept = await stored()
  standIn().forget()
  await expect(
    underProjectKey(workspace.projectId, before.project.keyVersion, () => write(before.project.keyVersion)),
  ).rejects.toBeInstanceOf(KeyRotatedError)
  const sent = standIn().changes()
  expect(sent.length).toBeGreaterThan(0)
  expect(await stored()).toEqual(kept)
})
