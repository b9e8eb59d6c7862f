import type { KeyText } from './crypto-service'

/**
 * The running interface's one copy of the master key; lost on reload, never stored here. Apart from the phrase
 * and curve code, which the unlock screen and the vault's start do without.
 */
export const MASTER_KEY_MEMORY: { key: KeyText | null } = { key: null }
