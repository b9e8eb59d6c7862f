// Chunked so that large inputs do not overflow the argument limit of String.fromCharCode.
const CHUNK = 0x8000

// The web view's own decoder (same forgiving rules as atob) takes a list's values in a fraction of the time
// the string detour below does; runtimes without it (Node, in tests) take the detour.
const nativeFromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }).fromBase64
// Its encoder likewise: a file of 1 MiB sent over the bridge encodes in under a millisecond, not some 27 ms.
const nativeToBase64 = (Uint8Array.prototype as { toBase64?: (this: Uint8Array) => string }).toBase64

function viaBinaryString(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** Decodes base64 by the forgiving rules of the platform's atob: whitespace ignored, padding optional. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  try {
    return nativeFromBase64 ? nativeFromBase64(text) : viaBinaryString(text)
  } catch {
    // The input may be a key: never echo it.
    throw new Error('Invalid base64 text')
  }
}

/** Standard padded base64, no line breaks. */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeToBase64) return nativeToBase64.call(bytes)
  let binary = ''
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK))
  }
  return btoa(binary)
}

export function concatBytes(...parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0))
  let offset = 0
  for (const part of parts) {
    out.set(part, offset)
    offset += part.length
  }
  return out
}

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  return crypto.getRandomValues(new Uint8Array(length))
}

export function bytesToHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
}

export async function sha256(data: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', data))
}
