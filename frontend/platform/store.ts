// The key-value store facility: a JSON object in a file of the app data directory.
import { facilityCommand, invoke, listen } from './ipc'

const command = (operation: string) => facilityCommand('store', operation)

export interface StoreChange<T = unknown> {
  path: string
  resourceId: number
  key: string
  value: T
  exists: boolean
}

export class Store {
  private constructor(private readonly rid: number) {}

  /** The store of that file (a name is resolved in the app data directory); one per path. */
  static async load(path: string): Promise<Store> {
    return new Store(await invoke<number>(command('load'), { path }))
  }

  /** The already open store of that path, or null. */
  static async get(path: string): Promise<Store | null> {
    const rid = await invoke<number | null>(command('get_store'), { path })
    return rid === null ? null : new Store(rid)
  }

  set(key: string, value: unknown) {
    return invoke<null>(command('set'), { rid: this.rid, key, value })
  }

  /** The value, or undefined when the key is absent. */
  async get<T>(key: string): Promise<T | undefined> {
    const [value, present] = await invoke<[T, boolean]>(command('get'), { rid: this.rid, key })
    return present ? value : undefined
  }

  has(key: string) {
    return invoke<boolean>(command('has'), { rid: this.rid, key })
  }

  /** True when an entry was removed. */
  delete(key: string) {
    return invoke<boolean>(command('delete'), { rid: this.rid, key })
  }

  clear() {
    return invoke<null>(command('clear'), { rid: this.rid })
  }

  reset() {
    return invoke<null>(command('reset'), { rid: this.rid })
  }

  keys() {
    return invoke<string[]>(command('keys'), { rid: this.rid })
  }

  values<T>() {
    return invoke<T[]>(command('values'), { rid: this.rid })
  }

  entries<T>() {
    return invoke<[string, T][]>(command('entries'), { rid: this.rid })
  }

  length() {
    return invoke<number>(command('length'), { rid: this.rid })
  }

  /** Reads the file again; with ignoreDefaults the map becomes exactly the file's content. */
  reload(options: { ignoreDefaults?: boolean } = {}) {
    return invoke<null>(command('reload'), { rid: this.rid, options })
  }

  /** Writes the file now; rejects with the system's text when that fails. */
  save() {
    return invoke<null>(command('save'), { rid: this.rid })
  }

  /** Calls the handler on every change of this store; returns the unsubscribe function. */
  onChange<T>(handler: (key: string, value: T | undefined) => void): () => void {
    return listen<StoreChange<T>>('store://change', (change) => {
      if (change.resourceId === this.rid) handler(change.key, change.exists ? change.value : undefined)
    })
  }
}
