// The master key held in memory for the session, outside reactivity.
import { ref } from 'vue'
import type { KeyText } from '@/api/records'

let held: KeyText | null = null

/**
 * Counts changes of the held key, so a screen showing what derives from it (its public key) can read it again.
 * The key itself stays out of reactivity: nothing should re-render or re-route on it.
 */
export const masterKeyChanges = ref(0)

/**
 * The running interface's one copy of the master key; lost on reload, never stored here. Apart from the phrase
 * and curve code, which the unlock screen and the vault's start do without.
 */
export const MASTER_KEY_MEMORY: { key: KeyText | null } = {
  get key() {
    return held
  },
  set key(key: KeyText | null) {
    held = key
    masterKeyChanges.value++
  },
}
