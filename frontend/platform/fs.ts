import { bytesToBase64 } from './bytes'
import { facilityCommand, invoke } from './ipc'

/** Writes the whole file; only a path the user picked in a dialog during this run is admitted. */
export const writeFile = (path: string, data: Uint8Array) =>
  invoke<null>(facilityCommand('fs', 'write_file'), { path, data: bytesToBase64(data) })
