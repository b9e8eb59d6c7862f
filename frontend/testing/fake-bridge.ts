// An in-memory stand-in for the shell's bridge: the vault facility, the key-value store, the path resolver,
// the opener and the native commands, close enough to the native ones for the stores' tests. The three
// file commands work on the real file system, so sync tests run over real temporary files.
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs'

type Records = Map<string, number[]>
type Command = (args: Record<string, unknown>) => unknown

export const FAKE_APP_DATA_DIR = '/home/test/.local/share/app-data'

interface StoredVault {
  password: string
  clients: Map<string, Records>
}

interface OpenVault {
  stored: StoredVault
  loaded: Map<string, Records>
}

const copyRecords = (records: Records): Records => new Map([...records].map(([key, value]) => [key, [...value]]))

/** The native command's text for a failed system call: the description, then the error number. */
function systemErrorText(error: unknown): string {
  const { message, errno } = error as { message: string; errno?: number }
  const description = message.replace(/^[A-Z]+: /, '').replace(/, \w+ '.*'$/, '')
  return `${description[0]!.toUpperCase()}${description.slice(1)} (os error ${Math.abs(errno ?? 0)})`
}

interface FakeStore {
  path: string
  entries: Map<string, unknown>
}

export class FakeBridge {
  /** Vault files on the fake disk, by snapshot path. */
  readonly files = new Map<string, StoredVault>()
  readonly calls: { command: string; args: Record<string, unknown> }[] = []
  /** Commands that reject with the given text until removed. */
  readonly failing = new Map<string, string>()
  /** What each key-value store file held at its last save, by path (as the facility resolves it). */
  readonly savedStores = new Map<string, Record<string, unknown>>()
  private readonly open = new Map<string, OpenVault>()
  private readonly stores: FakeStore[] = []

  private readonly commands: Record<string, Command> = {
    'plugin:path|resolve_directory': () => FAKE_APP_DATA_DIR,
    'plugin:opener|open_url': () => null,
    check_vault_exists: ({ userId }) => this.files.has(this.vaultPath(String(userId))),
    read_text_file_absolute: ({ path }) => {
      // As the native read: anything but a regular file or a folder (a FIFO) is refused, never waited on.
      const kind = statSync(String(path), { throwIfNoEntry: false })
      if (kind && !kind.isFile() && !kind.isDirectory()) throw 'Failed to read file: not a regular file'
      let bytes: Buffer
      try {
        bytes = readFileSync(String(path))
      } catch (error) {
        throw `Failed to read file: ${systemErrorText(error)}`
      }
      try {
        return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes)
      } catch {
        throw 'Failed to read file: stream did not contain valid UTF-8'
      }
    },
    write_text_file_absolute: ({ path, contents }) => {
      try {
        // As the native command: a file without any write bit is refused (also for root); a new one is 0600.
        const existing = statSync(String(path), { throwIfNoEntry: false })
        if (existing?.isFile() && (existing.mode & 0o222) === 0) {
          throw Object.assign(new Error('EACCES: permission denied'), { errno: -13 })
        }
        writeFileSync(String(path), String(contents), { mode: 0o600 })
      } catch (error) {
        throw `Failed to write file: ${systemErrorText(error)}`
      }
      return null
    },
    file_exists_absolute: ({ path }) => existsSync(String(path)),
    'plugin:store|load': ({ path }) => {
      const resolved = String(path).startsWith('/') ? String(path) : `${FAKE_APP_DATA_DIR}/${path}`
      const open = this.stores.findIndex((store) => store.path === resolved)
      if (open !== -1) return open
      const saved = this.savedStores.get(resolved) ?? {}
      this.stores.push({ path: resolved, entries: new Map(Object.entries(structuredClone(saved))) })
      return this.stores.length - 1
    },
    'plugin:store|get': ({ rid, key }) => {
      const entries = this.store(rid).entries
      return [entries.has(String(key)) ? structuredClone(entries.get(String(key))) : null, entries.has(String(key))]
    },
    'plugin:store|set': ({ rid, key, value }) => {
      this.store(rid).entries.set(String(key), structuredClone(value))
      return null
    },
    'plugin:store|has': ({ rid, key }) => this.store(rid).entries.has(String(key)),
    'plugin:store|delete': ({ rid, key }) => this.store(rid).entries.delete(String(key)),
    'plugin:store|keys': ({ rid }) => [...this.store(rid).entries.keys()],
    'plugin:store|save': ({ rid }) => {
      const store = this.store(rid)
      this.savedStores.set(store.path, structuredClone(Object.fromEntries(store.entries)))
      return null
    },
    'plugin:vault|initialize': ({ snapshotPath, password }) => {
      const path = String(snapshotPath)
      const existing = this.files.get(path)
      if (existing && existing.password !== password) {
        throw 'inner error occurred(invalid file failed to decode/decrypt age content BadFileKey)'
      }
      const stored = existing ?? { password: String(password), clients: new Map() }
      this.open.set(path, { stored: { password: stored.password, clients: stored.clients }, loaded: new Map() })
      return null
    },
    'plugin:vault|create_client': ({ snapshotPath, client }) => {
      this.openVault(snapshotPath).loaded.set(String(client), new Map())
      return null
    },
    'plugin:vault|load_client': ({ snapshotPath, client }) => {
      const vault = this.openVault(snapshotPath)
      const stored = vault.stored.clients.get(String(client))
      if (!stored) throw 'error loading client data; no data present'
      vault.loaded.set(String(client), copyRecords(stored))
      return null
    },
    'plugin:vault|save_store_record': ({ snapshotPath, client, key, value }) => {
      const records = this.loadedClient(snapshotPath, client)
      const previous = records.get(String(key)) ?? null
      records.set(String(key), [...(value as number[])])
      return previous
    },
    'plugin:vault|get_store_record': ({ snapshotPath, client, key }) =>
      this.loadedClient(snapshotPath, client).get(String(key)) ?? null,
    'plugin:vault|save': ({ snapshotPath }) => {
      const path = String(snapshotPath)
      const vault = this.open.get(path)
      if (!vault) return null
      const clients = new Map(vault.stored.clients)
      for (const [name, records] of vault.loaded) clients.set(name, copyRecords(records))
      vault.stored.clients = clients
      this.files.set(path, { password: vault.stored.password, clients })
      return null
    },
  }

  vaultPath(userId: string): string {
    return `${FAKE_APP_DATA_DIR}/vault_${userId}.hold`
  }

  /** The text of a record as the file on the fake disk holds it. */
  storedRecord(userId: string, key: string, client = 'primary'): string | null {
    const value = this.files.get(this.vaultPath(userId))?.clients.get(client)?.get(key)
    return value === undefined ? null : new TextDecoder().decode(Uint8Array.from(value))
  }

  /** Puts a vault file on the fake disk, as an earlier run would have left it. */
  writeVault(userId: string, password: string, records: Record<string, string> | null) {
    const clients = new Map<string, Records>()
    if (records) {
      const encoded = Object.entries(records).map(
        ([key, text]) => [key, [...new TextEncoder().encode(text)]] as [string, number[]],
      )
      clients.set('primary', new Map(encoded))
    }
    this.files.set(this.vaultPath(userId), { password, clients })
  }

  count(command: string): number {
    return this.calls.filter((call) => call.command === command).length
  }

  install() {
    window.__KOVRA_INTERNALS__ = {
      invoke: async (command: string, args: Record<string, unknown> = {}) => {
        this.calls.push({ command, args })
        const failure = this.failing.get(command)
        if (failure !== undefined) throw failure
        const handler = this.commands[command]
        if (!handler) throw `unknown command ${command}`
        return handler(args)
      },
      listen: () => () => {},
    }
    return this
  }

  private store(rid: unknown): FakeStore {
    const store = this.stores[Number(rid)]
    if (!store) throw 'resource id is invalid'
    return store
  }

  private openVault(snapshotPath: unknown): OpenVault {
    const vault = this.open.get(String(snapshotPath))
    if (!vault) throw 'vault is not initialised'
    return vault
  }

  private loadedClient(snapshotPath: unknown, client: unknown): Records {
    const records = this.openVault(snapshotPath).loaded.get(String(client))
    if (!records) throw 'client data is not loaded'
    return records
  }
}
