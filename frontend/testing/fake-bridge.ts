// An in-memory stand-in for the shell's bridge: the vault facility, the path resolver, the opener and the
// vault-file commands, close enough to the native ones for the stores' tests.

type Records = Map<string, number[]>
type Command = (args: Record<string, unknown>) => unknown

export const FAKE_APP_DATA_DIR = '/home/test/.local/share/com.holmvarden.kovra'

interface StoredVault {
  password: string
  clients: Map<string, Records>
}

interface OpenVault {
  stored: StoredVault
  loaded: Map<string, Records>
}

const copyRecords = (records: Records): Records => new Map([...records].map(([key, value]) => [key, [...value]]))

export class FakeBridge {
  /** Vault files on the fake disk, by snapshot path. */
  readonly files = new Map<string, StoredVault>()
  readonly calls: { command: string; args: Record<string, unknown> }[] = []
  /** Commands that reject with the given text until removed. */
  readonly failing = new Map<string, string>()
  private readonly open = new Map<string, OpenVault>()

  private readonly commands: Record<string, Command> = {
    'plugin:path|resolve_directory': () => FAKE_APP_DATA_DIR,
    'plugin:opener|open_url': () => null,
    check_vault_exists: ({ userId }) => this.files.has(this.vaultPath(String(userId))),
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
      const encoded = Object.entries(records).map(([key, text]) => [key, [...new TextEncoder().encode(text)]] as [string, number[]])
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
