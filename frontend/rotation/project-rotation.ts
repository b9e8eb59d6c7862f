// A project key rotation built, and checked by a voter, against the current key.
import { ProjectService } from '@/api/project-service'
import {
  type ProjectDetail,
  type Rotation,
  parseJsonText,
  reEncryptedConfigsSchema,
  reEncryptedFileKeysSchema,
  reEncryptedSecretManagerKeysSchema,
  teamEncryptedKeysSchema,
  type KeyText,
  type Team,
} from '@/api/records'
import type { InitiateRotationBody } from '@/api/rotation-service'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { TeamService } from '@/api/team-service'
import { CryptoService } from '@/crypto/crypto-service'
import { failureText } from '@/ui/failure-text'
import { shownFileName } from '@/crypto/project-files'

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

/** Opens a team's key, which `newKey` is sealed under for that team. */
export type TeamKeyOpener = (team: Team, organizationId: string) => Promise<KeyText>

/** Everything under the current project key, re-encrypted under `newKey`, and `newKey` for every team with access. */
export async function buildRotation(
  project: RotatingProject,
  currentKey: KeyText,
  newKey: KeyText,
  decryptTeamKeyFromTeam: TeamKeyOpener,
): Promise<InitiateRotationBody> {
  const [current, next] = await Promise.all([
    CryptoService.importValueKey(currentKey),
    CryptoService.importValueKey(newKey),
  ])

  const items = await ProjectService.getConfig(project.id)
  const values = await reEncryptAll(
    items,
    current,
    next,
    (item) => item.value,
    (item) => `Value of "${item.name}"`,
  )
  const files = await ProjectService.getFilesForRotation(project.id)
  const fileKeys = await reEncryptAll(
    files,
    current,
    next,
    (file) => file.encryptedFek,
    (file) => `File key ${file.id}`,
  )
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
    body.reEncryptedSecretManagerKeys = secretManagers.map((config, i) => ({
      id: config.id,
      encryptedKey: credentials[i]!,
    }))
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

interface KeyComparison<T> {
  /** The rotation's entries for one kind of key, each under the new key. */
  entries: Array<{ id: string; encrypted: string }>
  /** What the project holds now, under the current key. */
  current: T[]
  encrypted: (held: T) => string
  label: (held: T) => string
  /** The failure line when the two open to different texts. */
  mismatch: string
  /** The line for an entry whose twin is gone; none means that it is passed over. */
  gone?: (id: string) => string
}

/** Opens each entry under the new key and its current twin under the current key; the lines of what differs. */
async function compareUnderBothKeys<T extends { id: string }>(
  comparison: KeyComparison<T>,
  currentKey: KeyText,
  newKey: KeyText,
): Promise<string[]> {
  const lines: string[] = []
  for (const entry of comparison.entries) {
    const held = comparison.current.find((candidate) => candidate.id === entry.id)
    if (!held) {
      if (comparison.gone) lines.push(comparison.gone(entry.id))
      continue
    }
    try {
      const [now, then] = await Promise.all([
        CryptoService.decryptValue(currentKey, comparison.encrypted(held)),
        CryptoService.decryptValue(newKey, entry.encrypted),
      ])
      if (now !== then) lines.push(`${comparison.label(held)}: ${comparison.mismatch} (possible tampering)`)
    } catch (error) {
      lines.push(`${comparison.label(held)}: decryption failed - ${failureText(error)}`)
    }
  }
  return lines
}

/**
 * Checks that every value, file key and Secret Manager credential of the rotation opens under the new key to
 * what its current twin opens to under the current key. Items added since the rotation started are not in it
 * and not examined. A file deleted since is passed over: the commit installs nothing for it.
 */
export async function verifyRotation(
  projectId: string,
  rotation: Rotation,
  currentKey: KeyText,
  teamKey: KeyText,
): Promise<VerificationResult> {
  const snapshot = parseJsonText(reEncryptedConfigsSchema, rotation.encryptedConfigsSnapshot)
  const fileKeys = parseJsonText(reEncryptedFileKeysSchema, rotation.encryptedFileKeysSnapshot ?? '[]')
  const credentials = parseJsonText(
    reEncryptedSecretManagerKeysSchema,
    rotation.encryptedSecretManagerKeysSnapshot ?? '[]',
  )
  const newKey = await openNewKey(rotation, teamKey)
  const items = await ProjectService.getConfig(projectId)
  const [files, names, secretManagers] = await Promise.all([
    fileKeys.length ? ProjectService.getFilesForRotation(projectId) : [],
    fileKeys.length ? ProjectService.getFiles(projectId) : [],
    credentials.length ? SecretManagerConfigService.getConfigs(projectId) : [],
  ])
  const fileName = (id: string) => shownFileName(names.find((file) => file.id === id)?.name ?? id)

  const failedItems = [
    ...(await compareUnderBothKeys(
      {
        entries: snapshot.map((entry) => ({ id: entry.id, encrypted: entry.value })),
        current: items,
        encrypted: (item) => item.value,
        label: (item) => item.name,
        mismatch: "values don't match",
        gone: (id) => `Item ${id}: not found in current config`,
      },
      currentKey,
      newKey,
    )),
    ...(await compareUnderBothKeys(
      {
        entries: fileKeys.map((entry) => ({ id: entry.id, encrypted: entry.encryptedFek })),
        current: files,
        encrypted: (file) => file.encryptedFek,
        label: (file) => fileName(file.id),
        mismatch: "file key doesn't match",
      },
      currentKey,
      newKey,
    )),
    ...(await compareUnderBothKeys(
      {
        entries: credentials.map((entry) => ({ id: entry.id, encrypted: entry.encryptedKey })),
        current: secretManagers,
        encrypted: (config) => config.encryptedKey,
        label: (config) => config.name,
        mismatch: "credentials don't match",
      },
      currentKey,
      newKey,
    )),
  ]
  return { rotationId: rotation.id, verified: failedItems.length === 0, failedItems, newKey }
}
