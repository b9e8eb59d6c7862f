import type { ConfigItem, EncryptedValue, KeyText } from '@/api/records'
import { CryptoService, ValueFailure } from './crypto-service'

/** Shown in place of a value that does not decrypt; it must never be stored in the value's place. */
export const DECRYPTION_FAILED = '[DECRYPTION FAILED]'

// Set by the decryption itself, so a value typed as the placeholder's text stays a value like any other.
// A symbol key travels with every copy of the item ({ ...item }) and never into JSON.
const UNREADABLE = Symbol('value could not be decrypted')
type Marked = { [UNREADABLE]?: true }

/** The item holds the placeholder because its stored value did not decrypt (and nobody has typed over it). */
export function isUndecryptable(item: Pick<ConfigItem, 'value'>): boolean {
  return (item as Marked)[UNREADABLE] === true && item.value === DECRYPTION_FAILED
}

/** The item as decryption leaves it when its stored value does not decrypt. */
export function asUndecryptable<T extends Pick<ConfigItem, 'value'>>(item: T): T {
  return { ...item, value: DECRYPTION_FAILED, [UNREADABLE]: true }
}

export function decryptConfigValue(key: KeyText, value: EncryptedValue): Promise<string> {
  return CryptoService.decryptValue(key, value)
}

export function encryptConfigValue(key: KeyText, value: string): Promise<EncryptedValue> {
  return CryptoService.encryptValue(key, value)
}

/**
 * One key import for the whole list. The values decrypt side by side; results and failure logs
 * keep the list's order, and one bad value affects only its own item.
 */
export async function decryptConfigItems(key: KeyText, items: ConfigItem[]): Promise<ConfigItem[]> {
  if (items.length === 0) return []
  let aesKey: CryptoKey | undefined
  let keyFailure: unknown
  try {
    aesKey = await CryptoService.importValueKey(key)
  } catch (error) {
    keyFailure = error
  }
  const texts = await Promise.all(
    items.map((item) => (aesKey ? CryptoService.settleValueWith(aesKey, item.value) : new ValueFailure(keyFailure))),
  )
  return items.map((item, i) => {
    const text = texts[i]!
    if (!(text instanceof ValueFailure)) return { ...item, value: text }
    console.error(`Failed to decrypt item ${item.name}`, text.reason)
    return asUndecryptable(item)
  })
}

/** Refuses the whole list when one value is the placeholder: storing it would destroy the real secret. */
export async function encryptConfigItems(key: KeyText, items: ConfigItem[]): Promise<ConfigItem[]> {
  const unreadable = items.find(isUndecryptable)
  if (unreadable) {
    throw new Error(`Cannot save "${unreadable.name}": its stored value could not be decrypted on this device`)
  }
  if (items.length === 0) return []
  const aesKey = await CryptoService.importValueKey(key)
  const values = await Promise.all(items.map((item) => CryptoService.encryptValueWith(aesKey, item.value)))
  return items.map((item, i) => ({ ...item, value: values[i]! }))
}

export function decryptSecretManagerConfig(key: KeyText, encryptedKey: EncryptedValue): Promise<string> {
  return CryptoService.decryptValue(key, encryptedKey)
}
