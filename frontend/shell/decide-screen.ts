// Which single screen the window shows for the session and vault state.
type VaultStatus = 'loading' | 'uninitialized' | 'locked' | 'unlocked'

export interface ShellState {
  isStarting: boolean
  isRestoringSession: boolean
  forceLogin: boolean
  /** The session's user has an id. */
  hasSavedUser: boolean
  /** An access token and a user are both held. */
  isAuthenticated: boolean
  status: VaultStatus
  hasDeviceKeys: boolean
  hasMasterKey: boolean
}

export type Screen = 'spinner' | 'restoring' | 'login' | 'vault-unlock' | 'vault-setup' | 'identity-setup' | 'layout'

/** The one screen the window shows; rows are tried in order. */
export function decideScreen(state: ShellState): Screen {
  if (state.isStarting) return 'spinner'
  if (state.isRestoringSession) return 'restoring'
  if (state.forceLogin || !state.hasSavedUser) return 'login'

  if (!state.isAuthenticated) {
    switch (state.status) {
      case 'loading':
        return 'spinner'
      case 'locked':
        return 'vault-unlock'
      // A saved user whose session ended while the vault stayed open (for example a refused refresh)
      // signs in again; otherwise the window would stay blank.
      case 'uninitialized':
      case 'unlocked':
        return 'login'
    }
  }

  switch (state.status) {
    case 'loading':
      return 'spinner'
    case 'uninitialized':
      return 'vault-setup'
    case 'locked':
      return 'vault-unlock'
    case 'unlocked':
      return state.hasDeviceKeys && state.hasMasterKey ? 'layout' : 'identity-setup'
  }
}
