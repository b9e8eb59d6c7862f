import { afterEach, beforeEach, describe, expect, it } from 'vitest'

import * as dialog from './dialog'
import * as fs from './fs'
import { invoke } from './ipc'
import * as native from './native'
import { openUrl } from './opener'
import { appDataDir } from './path'
import { Store } from './store'
import { VaultClient } from './vault'
import * as windowCommands from './window'

type Sent = { command: string; args: Record<string, unknown> }

let sent: Sent[]
let replies: Record<string, unknown>
let listeners: { event: string; handler: (payload: unknown) => void }[]

beforeEach(() => {
  sent = []
  replies = {}
  listeners = []
  window.__KOVRA_INTERNALS__ = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      sent.push({ command, args })
      const reply = replies[command]
      if (reply instanceof Error) throw reply.message
      return reply ?? null
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      const entry = { event, handler }
      listeners.push(entry)
      return () => listeners.splice(listeners.indexOf(entry), 1)
    },
  }
})

afterEach(() => {
  delete window.__KOVRA_INTERNALS__
})

describe('platform clients', () => {
  it.each<[string, () => Promise<unknown>, Sent]>([
    [
      'check_vault_exists',
      () => native.checkVaultExists('u1'),
      { command: 'check_vault_exists', args: { userId: 'u1' } },
    ],
    ['nuke_vault', () => native.nukeVault(''), { command: 'nuke_vault', args: { userId: '' } }],
    [
      'read',
      () => native.readTextFileAbsolute('/a/.env'),
      { command: 'read_text_file_absolute', args: { path: '/a/.env' } },
    ],
    [
      'write',
      () => native.writeTextFileAbsolute('/a/.env', 'A=1\n'),
      { command: 'write_text_file_absolute', args: { path: '/a/.env', contents: 'A=1\n' } },
    ],
    ['exists', () => native.fileExistsAbsolute('/a'), { command: 'file_exists_absolute', args: { path: '/a' } }],
    [
      'opener',
      () => openUrl('https://x.test/'),
      { command: 'plugin:opener|open_url', args: { url: 'https://x.test/' } },
    ],
    [
      'save dialog',
      () => dialog.save({ defaultPath: 'notes.txt' }),
      { command: 'plugin:dialog|save', args: { defaultPath: 'notes.txt' } },
    ],
    ['confirm', () => dialog.confirm('Sure?'), { command: 'plugin:dialog|confirm', args: { message: 'Sure?' } }],
    [
      'fs write',
      () => fs.writeFile('/d/f', new Uint8Array([0, 255])),
      { command: 'plugin:fs|write_file', args: { path: '/d/f', data: 'AP8=' } },
    ],
    ['app data', () => appDataDir(), { command: 'plugin:path|resolve_directory', args: { directory: 'AppData' } }],
    ['drag', () => windowCommands.startDragging(), { command: 'plugin:window|start_dragging', args: {} }],
  ])('%s sends its command with camelCase keys', async (_name, call, expected) => {
    await call()
    expect(sent).toEqual([expected])
  })

  it('rejects with the native text', async () => {
    replies.read_text_file_absolute = new Error('Failed to read file: No such file or directory (os error 2)')
    await expect(native.readTextFileAbsolute('/missing')).rejects.toBe(
      'Failed to read file: No such file or directory (os error 2)',
    )
  })

  it('fails clearly without the native bridge', () => {
    delete window.__KOVRA_INTERNALS__
    expect(() => invoke('file_exists_absolute', { path: '/' })).toThrow('The native bridge is not available')
  })
})

describe('vault client', () => {
  it('carries record values as byte arrays both ways', async () => {
    replies['plugin:vault|save_store_record'] = [1, 2]
    replies['plugin:vault|get_store_record'] = null
    const vault = await VaultClient.open('/d/vault_u.hold', 'pw')
    expect(await vault.saveRecord('primary', 'k', new Uint8Array([7, 8]))).toEqual(new Uint8Array([1, 2]))
    expect(await vault.getRecord('primary', 'other')).toBeNull()
    expect(sent[1]?.args).toEqual({ snapshotPath: '/d/vault_u.hold', client: 'primary', key: 'k', value: [7, 8] })
  })
})

describe('store client', () => {
  it('tells an absent key from a stored null and scopes change events to its handle', async () => {
    replies['plugin:store|load'] = 3
    const store = await Store.load('file-mappings.json')
    replies['plugin:store|get'] = [null, true]
    expect(await store.get('a')).toBeNull()
    replies['plugin:store|get'] = [null, false]
    expect(await store.get('b')).toBeUndefined()

    const seen: [string, unknown][] = []
    const stop = store.onChange((key, value) => seen.push([key, value]))
    const emit = (payload: unknown) => listeners.forEach((l) => l.event === 'store://change' && l.handler(payload))
    emit({ path: '/p', resourceId: 3, key: 'k', value: 1, exists: true })
    emit({ path: '/q', resourceId: 4, key: 'other', value: 2, exists: true })
    emit({ path: '/p', resourceId: 3, key: 'k', value: null, exists: false })
    stop()
    emit({ path: '/p', resourceId: 3, key: 'late', value: 3, exists: true })
    expect(seen).toEqual([
      ['k', 1],
      ['k', undefined],
    ])
  })
})
