import { vi } from 'vitest'

// Real crypto, the real stand-in and real promises answer slowly on a loaded machine. Such tests wait
// on their condition for as long as the test itself may run, never on a short budget of their own.
const PATIENCE_MS = 60_000

/** Called at the top of a test file: its tests and hooks may take a loaded machine's time. */
export function allowLoadedMachine() {
  vi.setConfig({ testTimeout: PATIENCE_MS, hookTimeout: PATIENCE_MS })
}

/** Retries `check` until it passes; gives up only with the test. */
export const until = (check: () => void) => vi.waitFor(check, { timeout: PATIENCE_MS, interval: 20 })
