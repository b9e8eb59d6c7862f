// The application's own five native commands.
import { invoke } from './ipc'

export const checkVaultExists = (userId: string) => invoke<boolean>('check_vault_exists', { userId })

export const nukeVault = (userId: string) => invoke<null>('nuke_vault', { userId })

export const readTextFileAbsolute = (path: string) => invoke<string>('read_text_file_absolute', { path })

export const writeTextFileAbsolute = (path: string, contents: string) =>
  invoke<null>('write_text_file_absolute', { path, contents })

export const fileExistsAbsolute = (path: string) => invoke<boolean>('file_exists_absolute', { path })
