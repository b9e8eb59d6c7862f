import { facilityCommand, invoke } from './ipc'

/** The application's data directory (where the vault files live). */
export const appDataDir = () => invoke<string>(facilityCommand('path', 'resolve_directory'), { directory: 'AppData' })

export function joinPath(directory: string, name: string): string {
  return directory.endsWith('/') ? directory + name : `${directory}/${name}`
}
