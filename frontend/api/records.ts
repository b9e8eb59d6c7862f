import { z } from 'zod/mini'
import { isEmptyField } from './empty-field'

/**
 * Records exchanged with the service. Each schema parses one service answer; unknown fields are
 * dropped except on configuration items, which go back to the service with every field they came with.
 * An optional field that arrives missing, null, "" or {} is read as absent, so it is never sent back empty.
 */

const text = z.string()
const integer = z.int()
/** ISO 8601 date-time as the service sends it; only parsed for display. */
const time = z.string()
/**
 * A text that is only shown (a person's name, a last-activity time): a record that lacks it is still usable,
 * so null or missing reads as "" instead of refusing the record, or the whole list with it.
 */
const shownText = z.pipe(
  z.nullish(z.string()),
  z.transform((value) => value ?? ''),
)

export const optional = <T extends z.ZodMiniType>(schema: T) =>
  z.optional(
    z.pipe(
      z.pipe(
        z.unknown(),
        z.transform((value) => (isEmptyField(value) ? undefined : value)),
      ),
      z.optional(schema),
    ),
  )

// Keys and values travel as text; these name which kind a field holds.
/** Standard padded base64 of 32 bytes: an AES-256 key or an X25519 key. */
export type KeyText = string
/** base64(IV 12 ‖ AES-256-GCM ciphertext ‖ tag 16) of a UTF-8 text. */
export type EncryptedValue = string
/** base64(ephemeral X25519 public key 32 ‖ IV 12 ‖ ciphertext ‖ tag 16) of raw key bytes. */
export type SealedKey = string

export const ROLES = ['owner', 'admin', 'member'] as const
export type Role = (typeof ROLES)[number]

const person = z.object({ name: shownText, email: shownText })
const named = z.object({ name: shownText })

export const userSchema = z.object({
  id: text,
  name: shownText,
  email: shownText,
  avatarUrl: optional(text),
  publicKey: optional(text),
  masterKeyVersion: optional(integer),
})
export type User = z.output<typeof userSchema>

export const deviceSchema = z.object({
  id: text,
  name: shownText,
  publicKey: text,
  encryptedMasterKey: optional(text),
  lastActive: shownText,
})
export type Device = z.output<typeof deviceSchema>

/** A device counts as approved once it holds a non-empty sealed master key. */
export function isDeviceApproved(device: Pick<Device, 'encryptedMasterKey'>): boolean {
  return !!device.encryptedMasterKey
}

export const organizationSchema = z.object({
  id: text,
  name: text,
  role: text,
  projectCount: integer,
  memberCount: integer,
})
export type Organization = z.output<typeof organizationSchema>

export const organizationDetailSchema = z.object({
  id: text,
  name: text,
  role: text,
  encryptedOrganizationKey: optional(text),
})
export type OrganizationDetail = z.output<typeof organizationDetailSchema>

export const organizationUserSchema = z.object({
  id: text,
  name: shownText,
  email: shownText,
  avatarUrl: optional(text),
  role: text,
  publicKey: optional(text),
})
export type OrganizationUser = z.output<typeof organizationUserSchema>

export const userSearchResultSchema = z.omit(organizationUserSchema, { role: true })
export type UserSearchResult = z.output<typeof userSearchResultSchema>

export const teamSchema = z.object({
  id: text,
  name: text,
  projectCount: integer,
  memberCount: integer,
  users: optional(z.array(z.object({ id: text, name: shownText, avatarUrl: optional(text) }))),
  encryptedKey: text,
  userEncryptedKey: optional(text),
})
export type Team = z.output<typeof teamSchema>

export const teamMemberSchema = z.object({
  userId: text,
  name: shownText,
  email: shownText,
  avatarUrl: optional(text),
  role: text,
})
export type TeamMember = z.output<typeof teamMemberSchema>

export const myTeamKeySchema = z.object({ teamId: text, teamName: shownText, encryptedTeamKey: text })
export type MyTeamKey = z.output<typeof myTeamKeySchema>

const projectMember = z.object({ id: text, name: shownText, email: shownText, avatarUrl: optional(text), role: text })

export const projectTeamsSchema = z.object({
  teams: z.array(z.object({ id: text, name: text, memberCount: integer, users: z.array(projectMember) })),
  organizationAdmins: z.array(projectMember),
  availableTeams: z.array(z.object({ id: text, name: text, memberCount: integer })),
})
export type ProjectTeams = z.output<typeof projectTeamsSchema>

/** Readers compare the marker only for equality, so a missing one reads as "". */
const configChecksum = z.pipe(
  z.nullish(text),
  z.transform((value) => value ?? ''),
)

export const projectSchema = z.object({
  id: text,
  name: text,
  organizationId: text,
  organizationName: shownText,
  teamName: optional(text),
  updatedAt: shownText,
  configChecksum,
})
export type Project = z.output<typeof projectSchema>

export const projectDetailSchema = z.object({
  id: text,
  name: text,
  organizationId: text,
  teamId: text,
  teamName: optional(text),
  configChecksum,
  encryptedTeamKey: optional(text),
  encryptedProjectKey: text,
  canEdit: z.boolean(),
  keyVersion: optional(integer),
})
export type ProjectDetail = z.output<typeof projectDetailSchema>

export const SECRET_MANAGER_FIELDS = [
  'secretManagerName',
  'secretManagerConfigId',
  'secretManagerVersion',
  'secretManagerLastSyncAt',
] as const

export const configItemSchema = z.looseObject({
  id: text,
  projectId: text,
  name: text,
  /** An `EncryptedValue` on the wire; the plain text in memory. */
  value: text,
  sensitive: z.boolean(),
  position: integer,
  category: optional(text),
  secretManagerName: optional(text),
  secretManagerConfigId: optional(text),
  secretManagerVersion: optional(text),
  secretManagerLastSyncAt: optional(time),
  createdAt: optional(time),
  updatedAt: optional(time),
  creator: optional(person),
  updater: optional(person),
})
export type ConfigItem = z.output<typeof configItemSchema>

type NewConfigItemFields = Pick<ConfigItem, 'projectId' | 'name' | 'value' | 'sensitive' | 'position'> &
  Partial<Pick<ConfigItem, 'category' | (typeof SECRET_MANAGER_FIELDS)[number]>>

/** An item made on this machine: a fresh UUID and only the fields that are set. */
export function createConfigItem(fields: NewConfigItemFields): ConfigItem {
  const item: ConfigItem = { id: crypto.randomUUID(), ...fields }
  for (const key of ['category', ...SECRET_MANAGER_FIELDS] as const) {
    if (item[key] === undefined || item[key] === null) delete item[key]
  }
  return item
}

/** A copy with the Google link removed entirely, rather than set to empty values. */
export function withoutSecretManagerLink(item: ConfigItem): ConfigItem {
  const copy = { ...item }
  for (const key of SECRET_MANAGER_FIELDS) delete copy[key]
  return copy
}

export const projectFileSchema = z.object({
  id: text,
  name: text,
  sizeBytes: integer,
  uploadedBy: named,
  createdAt: shownText,
})
export type ProjectFile = z.output<typeof projectFileSchema>

export const fileDownloadSchema = z.object({
  data: text,
  encryptedFek: text,
  checksum: optional(text),
  name: text,
})
export type FileDownload = z.output<typeof fileDownloadSchema>

export const secretManagerConfigSchema = z.object({
  id: text,
  name: text,
  encryptedKey: text,
  createdAt: shownText,
  createdBy: optional(z.object({ name: optional(text), email: optional(text) })),
})
export type SecretManagerConfig = z.output<typeof secretManagerConfigSchema>

export const rotationApprovalSchema = z.object({
  id: text,
  approved: z.boolean(),
  user: named,
  verifiedDecryption: z.boolean(),
})
export type RotationApproval = z.output<typeof rotationApprovalSchema>

export const rotationSchema = z.object({
  id: text,
  newVersion: integer,
  initiator: named,
  createdAt: time,
  expiresAt: time,
  approvals: z.array(rotationApprovalSchema),
  requiredApprovals: integer,
  /** JSON text of `reEncryptedConfigsSchema`. */
  encryptedConfigsSnapshot: text,
  /** JSON text of `teamEncryptedKeysSchema`. */
  teamEncryptedKeys: text,
  /** Extension: JSON text of `reEncryptedFileKeysSchema`, every file key under the new key. */
  encryptedFileKeysSnapshot: optional(text),
  /** Extension: JSON text of `reEncryptedSecretManagerKeysSchema`, every credential under the new key. */
  encryptedSecretManagerKeysSnapshot: optional(text),
})
export type Rotation = z.output<typeof rotationSchema>

export const reEncryptedConfigsSchema = z.array(z.object({ id: text, value: text }))
export const teamEncryptedKeysSchema = z.array(z.object({ teamId: text, encryptedProjectKey: text }))
export const reEncryptedFileKeysSchema = z.array(z.object({ id: text, encryptedFek: text }))
export const reEncryptedSecretManagerKeysSchema = z.array(z.object({ id: text, encryptedKey: text }))

export const pendingRotationSchema = z.object({
  id: text,
  projectId: text,
  project: optional(named),
  initiator: named,
  expiresAt: time,
})
export type PendingRotation = z.output<typeof pendingRotationSchema>

/**
 * A list that is only shown: an entry that cannot be read is left out and counted, rather than hiding every
 * other entry. Lists that drive a write (re-sealing keys to every device or team, replacing the item list)
 * stay whole-or-nothing, so that nothing is skipped without a word.
 */
export function shownListOf<T extends z.ZodMiniType>(schema: T) {
  return z.pipe(
    z.array(z.unknown()),
    z.transform((entries) => {
      const readable: z.output<T>[] = []
      for (const entry of entries) {
        const read = schema.safeParse(entry)
        if (read.success) readable.push(read.data)
      }
      const unreadable = entries.length - readable.length
      if (unreadable > 0) console.warn(`Left out ${unreadable} unreadable of ${entries.length} records`)
      return readable
    }),
  )
}

/** Parses a field that holds JSON as text, such as a rotation's snapshot. */
export function parseJsonText<T extends z.ZodMiniType>(schema: T, json: string): z.output<T> {
  return schema.parse(JSON.parse(json))
}
