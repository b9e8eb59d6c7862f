import { describe, expect, it } from 'vitest'
import { decideScreen, type Screen, type ShellState } from './decide-screen'

const base: ShellState = {
  isStarting: false,
  isRestoringSession: false,
  forceLogin: false,
  hasSavedUser: true,
  isAuthenticated: false,
  status: 'loading',
  hasDeviceKeys: false,
  hasMasterKey: false,
}

const signedIn = { hasSavedUser: true, isAuthenticated: true }
const ready = { ...signedIn, status: 'unlocked', hasDeviceKeys: true, hasMasterKey: true } as const

describe('decideScreen', () => {
  it.each<[string, Partial<ShellState>, Screen]>([
    ['1 starting wins over everything', { ...ready, isStarting: true, isRestoringSession: true }, 'spinner'],
    ['2 restoring the session', { ...ready, isRestoringSession: true, forceLogin: true }, 'restoring'],
    ['3 forced sign-in with the vault open', { ...ready, forceLogin: true }, 'login'],
    ['3 no saved user', { hasSavedUser: false, status: 'locked' }, 'login'],
    ['4 saved user, vault loading', { status: 'loading' }, 'spinner'],
    ['5 saved user, vault locked', { status: 'locked' }, 'vault-unlock'],
    ['6 saved user, no vault', { status: 'uninitialized' }, 'login'],
    ['7 signed in, vault loading', { ...signedIn, status: 'loading' }, 'spinner'],
    ['8 signed in, no vault', { ...signedIn, status: 'uninitialized' }, 'vault-setup'],
    ['9 signed in, vault locked', { ...signedIn, status: 'locked' }, 'vault-unlock'],
    ['10 no device keys', { ...ready, hasDeviceKeys: false }, 'identity-setup'],
    ['10 no master key', { ...ready, hasMasterKey: false }, 'identity-setup'],
    ['11 everything in place', ready, 'layout'],
    ['saved user, session ended, vault open', { ...ready, isAuthenticated: false }, 'login'],
  ])('row %s', (_row, overrides, expected) => {
    expect(decideScreen({ ...base, ...overrides })).toBe(expected)
  })
})
