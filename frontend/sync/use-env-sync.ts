// Pulling the configuration into the linked .env file, pushing the file's entries, taking up a file's change.
import { isConfigConflict } from '@/api/save-conflict'
import { underProjectKey } from '@/api/key-rotated'
import { ProjectService } from '@/api/project-service'
import type { ConfigItem, ProjectDetail, KeyText } from '@/api/records'
import { isUndecryptable } from '@/crypto/config-crypto'
import { encryptAndSyncConfig, readRemoteList, type RemoteList } from './remote-config'
import { confirm } from '@/platform/dialog'
import type { EnvEntry } from './env-format'
import { FileMappingService } from './file-mapping-service'
import { mergeFileEntries } from './merge-by-name'

export const NO_FILE_MAPPING = 'No file mapping found'
export const REPLACE_LOCAL_CHANGES =
  'The local .env file has changes that are not in Kovra. Replace it with the remote configuration?'
export const REPLACE_LOCAL_TITLE = 'Replace Local File'
export const SAME_VALUES_AS_KOVRA = 'The local file holds the same values as Kovra.'
export const REMOTE_CONFIG_CHANGED =
  'The remote configuration changed since these changes were read. Nothing was pushed; review the changes again.'

export interface PushResult {
  updatedProject: ProjectDetail
  localChecksum: string
}

const quotedNames = (items: readonly ConfigItem[]) => items.map((item) => JSON.stringify(item.name)).join(', ')

async function requireMapping(projectId: string) {
  const mapping = await FileMappingService.getMapping(projectId)
  if (!mapping) throw new Error(NO_FILE_MAPPING)
  return mapping
}

/**
 * What was written, which the caller passes on to say what the file had to leave out, with the checksum read for it:
 * the sync point's remote side, whatever the caller held.
 */
export type Pulled = RemoteList

async function pullToLocal(projectId: string, projectKey: KeyText): Promise<Pulled> {
  // The link is read while the items are fetched; without a link the fetch is dropped.
  const fetched = readRemoteList(projectId, projectKey)
  fetched.catch(() => {})
  const mapping = await requireMapping(projectId)
  const pulled = await fetched
  // The placeholder would replace the real secret in the file and read back as a value.
  const unreadable = pulled.items.filter(isUndecryptable)
  if (unreadable.length > 0) {
    throw new Error(`Could not decrypt ${quotedNames(unreadable)} on this device; the local file was left unchanged.`)
  }
  // The sync point's link is read while the file is written; it is set only once the write has succeeded.
  const held = FileMappingService.holdMapping(projectId)
  held.catch(() => {})
  const localChecksum = await FileMappingService.writeToLocalFile(mapping.filePath, pulled.items)
  await FileMappingService.setSyncPoint(held, localChecksum, pulled.remoteChecksum)
  return pulled
}

/**
 * Every pull goes through here: a file edited since the sync point is replaced only once the user says
 * so (`remoteChecksum`, the caller's, only judges the file). Resolves with what was pulled, or null when the user
 * keeps the file.
 */
async function pullWithConsent(projectId: string, projectKey: KeyText, remoteChecksum: string): Promise<Pulled | null> {
  const { status } = await FileMappingService.checkSyncStatus(projectId, remoteChecksum)
  if (
    (status === 'local_changed' || status === 'both_changed') &&
    !(await confirm(REPLACE_LOCAL_CHANGES, { title: REPLACE_LOCAL_TITLE }))
  )
    return null
  return pullToLocal(projectId, projectKey)
}

/**
 * When a look at the file finds nothing to bring into Kovra (a reorder, comments, quoting), the file as it
 * is becomes the local sync point, so the change stops showing. The remote side keeps its own sync point.
 */
async function takeUpLocalFile(projectId: string, localEntries: readonly EnvEntry[]): Promise<void> {
  const mapping = await requireMapping(projectId)
  const localChecksum = await FileMappingService.computeChecksum(
    localEntries.map((entry, position) => ({ ...entry, position })),
  )
  await FileMappingService.updateSyncState(projectId, localChecksum, mapping.lastRemoteChecksum)
}

/**
 * With `expectedChecksum` (the `configChecksum` read before `remoteItems` were fetched) the service
 * refuses the save when someone saved meanwhile, and with `keyVersion` (the version of `projectKey`) when a
 * rotation retired the key (`KeyRotatedError`); the push then changes nothing.
 */
async function pushToRemote(
  projectId: string,
  projectKey: KeyText,
  localEntries: readonly EnvEntry[],
  remoteItems: readonly ConfigItem[],
  expectedChecksum?: string,
  keyVersion?: number,
): Promise<PushResult> {
  // The file's values go in by name, new names as sensitive items; nothing is removed, and a shared name is left alone.
  const merged = mergeFileEntries(remoteItems, localEntries, projectId)
  // Sending the placeholder would destroy the stored value, so such a push is refused whole.
  const unreadable = merged.filter(isUndecryptable)
  if (unreadable.length > 0) {
    throw new Error(`Could not decrypt ${quotedNames(unreadable)} on this device; nothing was pushed.`)
  }
  try {
    await underProjectKey(projectId, keyVersion, () =>
      encryptAndSyncConfig(projectId, projectKey, merged, expectedChecksum, keyVersion),
    )
  } catch (error) {
    if (isConfigConflict(error)) throw new Error(REMOTE_CONFIG_CHANGED)
    throw error
  }
  const updatedProject = await ProjectService.getProject(projectId)
  const localChecksum = await FileMappingService.computeChecksum(
    localEntries.map((entry, position) => ({ ...entry, position })),
  )
  await FileMappingService.updateSyncState(projectId, localChecksum, updatedProject.configChecksum)
  return { updatedProject, localChecksum }
}

async function readLocalItems(projectId: string): Promise<EnvEntry[]> {
  const mapping = await requireMapping(projectId)
  return FileMappingService.readLocalFile(mapping.filePath)
}

/** Pull, push and reading of a project's linked .env file. */
export function useEnvSync() {
  return { pullToLocal, pullWithConsent, pushToRemote, readLocalItems, takeUpLocalFile }
}
