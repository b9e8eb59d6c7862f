// The rules a new master password must meet.
export const MIN_MASTER_PASSWORD_LENGTH = 8

/** Why a new master password is refused, or null; length is checked first, in UTF-16 code units. */
export function newMasterPasswordProblem(password: string, confirmation: string): string | null {
  if (password.length < MIN_MASTER_PASSWORD_LENGTH) return 'Password must be at least 8 characters.'
  if (password !== confirmation) return 'Passwords do not match.'
  return null
}
