// The native file dialogs and message boxes.
import { facilityCommand, invoke } from './ipc'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
  directory?: boolean
  multiple?: boolean
}

export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}

export interface MessageOptions {
  title?: string
}

const command = (operation: string) => facilityCommand('dialog', operation)

/** The picked path, or null when the user cancels. */
export const open = (options: OpenDialogOptions = {}) => invoke<string | null>(command('open'), { ...options })

/** The chosen path, or null when the user cancels. */
export const save = (options: SaveDialogOptions = {}) => invoke<string | null>(command('save'), { ...options })

/** Resolves once the box is closed. */
export const message = (text: string, options: MessageOptions = {}) =>
  invoke<null>(command('message'), { message: text, ...options })

export const confirm = (text: string, options: MessageOptions = {}) =>
  invoke<boolean>(command('confirm'), { message: text, ...options })
