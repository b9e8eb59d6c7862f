// The user saved in web storage, read back field by field.
import { isEmptyField } from '@/api/empty-field'
import type { User } from '@/api/records'

const isFields = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/** A shown text reads null or missing as ""; anything but a text refuses the record. */
const shownText = (value: unknown): string | undefined =>
  value === null || value === undefined ? '' : typeof value === 'string' ? value : undefined

const OPTIONAL_FIELDS: ReadonlyArray<readonly [keyof User, (value: unknown) => boolean]> = [
  ['avatarUrl', (value) => typeof value === 'string'],
  ['publicKey', (value) => typeof value === 'string'],
  ['masterKeyVersion', Number.isSafeInteger],
]

/**
 * The user saved in web storage ({ user }), read by the rules of the user record's schema but without the
 * schema library, which the first screen does without: null when storage holds nothing usable.
 */
export function readSavedUser(saved: unknown): User | null {
  if (!isFields(saved) || !isFields(saved.user)) return null
  const fields = saved.user
  const name = shownText(fields.name)
  const email = shownText(fields.email)
  if (typeof fields.id !== 'string' || name === undefined || email === undefined) return null
  const user: User = { id: fields.id, name, email }
  for (const [field, accepts] of OPTIONAL_FIELDS) {
    const value = fields[field]
    // Absent, null, "" and {} all read as absent.
    if (value === undefined || isEmptyField(value)) continue
    if (!accepts(value)) return null
    Object.assign(user, { [field]: value })
  }
  return user
}
