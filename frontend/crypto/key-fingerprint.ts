// The short form of a device public key that the user compares before approving a device.
import { base64ToBytes, sha256 } from '@/platform/bytes'
import type { KeyText } from '@/api/records'

const FINGERPRINT_HEX_CHARS = 16

/**
 * A short, comparable form of a device public key: the first 16 hex characters of SHA-256 over its raw bytes.
 * The approving device seals the master key to whatever key the service lists, so the user compares this on both
 * screens before approving.
 */
export async function keyFingerprint(publicKey: KeyText): Promise<string> {
  const digest = await sha256(base64ToBytes(publicKey))
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0'))
    .join('')
    .slice(0, FINGERPRINT_HEX_CHARS)
}
