// The vault facility: an encrypted snapshot file with named clients holding byte records.
import { facilityCommand, invoke } from './ipc'

const command = (operation: string) => facilityCommand('vault', operation)

export class VaultClient {
  constructor(readonly snapshotPath: string) {}

  /** Opens (or, when missing, starts) the snapshot at the path with the master password. */
  static async open(snapshotPath: string, password: string): Promise<VaultClient> {
    await invoke<null>(command('initialize'), { snapshotPath, password })
    return new VaultClient(snapshotPath)
  }

  createClient(client: string) {
    return invoke<null>(command('create_client'), { snapshotPath: this.snapshotPath, client })
  }

  loadClient(client: string) {
    return invoke<null>(command('load_client'), { snapshotPath: this.snapshotPath, client })
  }

  /** Stores the record; resolves with its previous value, or null. */
  async saveRecord(client: string, key: string, value: Uint8Array): Promise<Uint8Array | null> {
    const previous = await invoke<number[] | null>(command('save_store_record'), {
      snapshotPath: this.snapshotPath,
      client,
      key,
      value: Array.from(value),
    })
    return previous === null ? null : Uint8Array.from(previous)
  }

  async getRecord(client: string, key: string): Promise<Uint8Array | null> {
    const value = await invoke<number[] | null>(command('get_store_record'), {
      snapshotPath: this.snapshotPath,
      client,
      key,
    })
    return value === null ? null : Uint8Array.from(value)
  }

  /** Writes the whole snapshot to disk. */
  save() {
    return invoke<null>(command('save'), { snapshotPath: this.snapshotPath })
  }
}
