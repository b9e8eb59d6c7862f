// Project files sealed under a file key of their own, the size limit, and the download's file name.
import type { FileDownload, EncryptedValue, KeyText } from '@/api/records'
import { base64ToBytes, bytesToHex, sha256 } from '@/platform/bytes'
import { CryptoService } from './crypto-service'
import type { SaveDialogOptions } from '@/platform/dialog'

export const MAX_FILE_BYTES = 1048576

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / 1048576).toFixed(2)} MB`
}

export const FILE_TOO_LARGE = `File too large. Maximum size is ${formatFileSize(MAX_FILE_BYTES)}`

export type UploadStep =
  | 'Reading file...'
  | 'Calculating checksum...'
  | 'Generating encryption key...'
  | 'Encrypting file...'
  | 'Securing encryption key...'

export interface SealedFile {
  /** IV ‖ ciphertext ‖ tag under the file's own key. */
  data: Uint8Array<ArrayBuffer>
  encryptedFek: EncryptedValue
  checksum: string
}

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  return bytesToHex(await sha256(bytes))
}

/** Encrypts a file under a fresh file key, which travels under the project key; `onStep` names each step. */
export async function sealFile(
  projectKey: KeyText,
  read: () => Promise<ArrayBuffer>,
  onStep: (step: UploadStep) => void = () => {},
): Promise<SealedFile> {
  onStep('Reading file...')
  const bytes = new Uint8Array(await read())
  try {
    // The checksum and the encryption read the same bytes and run side by side on the crypto threads.
    onStep('Calculating checksum...')
    const hashing = sha256Hex(bytes)
    onStep('Generating encryption key...')
    const fileKey = CryptoService.generateAesKey()
    onStep('Encrypting file...')
    const [checksum, data] = await Promise.all([hashing, CryptoService.encryptBytes(fileKey, bytes)])
    onStep('Securing encryption key...')
    const encryptedFek = await CryptoService.encryptValue(projectKey, fileKey)
    return { data, encryptedFek, checksum }
  } finally {
    bytes.fill(0)
  }
}

/** The plaintext of a downloaded file; fails on a wrong key, altered bytes or a checksum that differs. */
export async function openDownload(projectKey: KeyText, download: FileDownload): Promise<Uint8Array<ArrayBuffer>> {
  const fileKey = await CryptoService.decryptValue(projectKey, download.encryptedFek)
  const plain = await CryptoService.decryptBytes(fileKey, base64ToBytes(download.data))
  if (download.checksum && (await sha256Hex(plain)) !== download.checksum.toLowerCase()) {
    plain.fill(0)
    throw new Error('File integrity check failed')
  }
  return plain
}

// Controls (C0, C1, DEL) and invisible format characters, bidirectional overrides and isolates among them:
// nothing a file name needs, and shown as they are they disguise it ("bad\u202Eexe.txt" reads "badtxt.exe").
const HIDDEN_CHARACTERS = /[\p{Cc}\p{Cf}]/gu

/** A name as the screen shows it: each hidden character spelt out as its code point, so nothing is disguised. */
export function shownFileName(name: string): string {
  return name.replace(HIDDEN_CHARACTERS, (character) => {
    const hex = character.codePointAt(0)!.toString(16).toUpperCase()
    return hex.length > 4 ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`
  })
}

/**
 * The name the service gave, cut to a bare file name: the save dialog would otherwise open in any folder
 * that a name such as "/etc/passwd" or "../../.bashrc" points at.
 */
export function safeBaseName(name: string): string {
  const base = name.replace(HIDDEN_CHARACTERS, '').split(/[/\\]/).pop()!.trim()
  return base === '' || base === '.' || base === '..' ? 'download' : base
}

/** The save dialog proposes the file's name and, when it has an extension, filters on it. */
export function saveDialogOptions(name: string): SaveDialogOptions {
  const defaultPath = safeBaseName(name)
  const dot = defaultPath.lastIndexOf('.')
  const extension = dot >= 0 ? defaultPath.slice(dot + 1) : ''
  return extension ? { defaultPath, filters: [{ name: 'File', extensions: [extension] }] } : { defaultPath }
}
