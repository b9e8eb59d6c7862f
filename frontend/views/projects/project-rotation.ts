import { ProjectService } from '@/api/project-service'
import {
  type ProjectDetail,
  type Rotation,
  parseJsonText,
  reEncryptedConfigsSchema,
  teamEncryptedKeysSchema,
} from '@/api/records'
import type { InitiateRotationBody } from '@/api/rotation-service'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { TeamService } from '@/api/team-service'
import { CryptoService, type KeyText } from '@/crypto/crypto-service'
import { useProjectKeys } from '@/crypto/project-keys'
import { failureText } from '@/failure-text'

type RotatingProject = Pick<ProjectDetail, 'id' | 'organizationId'>


/**
 * Re-encrypts one list under the new key, in order. The first entry that does not open with the current key
 * stops the whole rotation: re-encrypting anything in its place would destroy the real value.
 */
async function reEncryptAll<T>(
  entries: T[],
  current: CryptoKey,
  next: CryptoKey,
  encrypted: (entry: T) => string,
  describe: (entry: T) => string,
): Promise<string[]> {
  const out: string[] = []
  for (const entry of entries) {
    let plain: string
    try {
      plain = await CryptoService.decryptValueWith(current, encrypted(entry))
    } catch (error) {
      throw new Error(`${describe(entry)} does not decrypt with the current key (${failureText(error)})`)
    }
    out.push(await CryptoService.encryptValueWith(next, plain))
  }
  return out
}

/** Everything under the current project key, re-encrypted under `newKey`, and `newKey` for every team with access. */
export async function buildRotation(
  project: RotatingProject,
  currentKey: KeyText,
  newKey: KeyText,
): Promise<InitiateRotationBody> {
  const { decryptTeamKeyFromTeam } = useProjectKeys()
  const [current, next] = await Promise.all([CryptoService.importValueKey(currentKey), CryptoService.importValueKey(newKey)])

  const items = await ProjectService.getConfig(project.id)
  const values = await reEncryptAll(items, current, next, (item) => item.value, (item) => `Value of "${item.name}"`)
  const files = await ProjectService.getFilesForRotation(project.id)
  const fileKeys = await reEncryptAll(files, current, next, (file) => file.encryptedFek, (file) => `File key ${file.id}`)
  const secretManagers = await SecretManagerConfigService.getConfigs(project.id)
  const credentials = await reEncryptAll(
    secretManagers,
    current,
    next,
    (config) => config.encryptedKey,
    (config) => `Secret Manager credentials "${config.name}"`,
  )

  const withAccess = (await ProjectService.getProjectTeams(project.id)).teams ?? []
  const organizationTeams = withAccess.length ? await TeamService.getTeams(project.organizationId) : []
  const teamEncryptedKeys: InitiateRotationBody['teamEncryptedKeys'] = []
  for (const { id } of withAccess) {
    const team = organizationTeams.find((candidate) => candidate.id === id)
    if (!team) throw new Error('Team not found')
    const teamKey = await decryptTeamKeyFromTeam(team, project.organizationId)
    teamEncryptedKeys.push({ teamId: id, encryptedProjectKey: await CryptoService.encryptValue(teamKey, newKey) })
  }

  const body: InitiateRotationBody = {
    teamEncryptedKeys,
    reEncryptedConfigItems: items.map((item, i) => ({ id: item.id, value: values[i]! })),
  }
  if (files.length) body.reEncryptedFileFEKs = files.map((file, i) => ({ id: file.id, encryptedFek: fileKeys[i]! }))
  if (secretManagers.length) {
    body.reEncryptedSecretManagerKeys = secretManagers.map((config, i) => ({ id: config.id, encryptedKey: credentials[i]! }))
  }
  return body
}

export interface VerificationResult {
  /** The rotation this result checked; a result never stands for another one. */
  rotationId: string
  verified: boolean
  failedItems: string[]
  newKey: KeyText
}

async function openNewKey(rotation: Rotation, teamKey: KeyText): Promise<KeyText> {
  for (const entry of parseJsonText(teamEncryptedKeysSchema, rotation.teamEncryptedKeys)) {
    try {
      return await CryptoService.decryptValue(teamKey, entry.encryptedProjectKey)
    } catch {
      // Another team's entry: try the next.
    }
  }
  throw new Error('Could not decrypt new project key - you may not have access')
}

/**
 * Checks that every current value has its twin in the rotation's snapshot, decrypting to the same text under
 * the new key. An item missing from the snapshot fails too: committing would leave it under the old key.
 */
export async function verifyRotation(
  projectId: string,
  rotation: Rotation,
  currentKey: KeyText,
  teamKey: KeyText,
): Promise<VerificationResult> {
  const snapshot = parseJsonText(reEncryptedConfigsSchema, rotation.encryptedConfigsSnapshot)
  const newKey = await openNewKey(rotation, teamKey)
  const items = await ProjectService.getConfig(projectId)
  const failedItems: string[] = []
  for (const entry of snapshot) {
    const item = items.find((candidate) => candidate.id === entry.id)
    if (!item) {
      failedItems.push(`Item ${entry.id}: not found in current config`)
      continue
    }
    try {
      const [now, then] = await Promise.all([
        CryptoService.decryptValue(currentKey, item.value),
        CryptoService.decryptValue(newKey, entry.value),
      ])
      if (now !== then) failedItems.push(`${item.name}: values don't match (possible tampering)`)
    } catch (error) {
      failedItems.push(`${item.name}: decryption failed - ${failureText(error)}`)
    }
  }
  const covered = new Set(snapshot.map((entry) => entry.id))
  for (const item of items) {
    if (!covered.has(item.id)) failedItems.push(`${item.name}: missing from the rotation (possible tampering)`)
  }
  return { rotationId: rotation.id, verified: failedItems.length === 0, failedItems, newKey }
}
