// Uploading (read, checksum, file key, encrypt, key under the project key, multipart body) and downloading
// (base64 of the answer, file key, decrypt, checksum; the answer's JSON is parsed by the client before) a
// 1 MiB file, each against encrypting 1 MiB alone with WebCrypto under a key imported once.
import { bench, describe, vi } from 'vitest'
import { ProjectService } from '@/api/project-service'
import { bytesToBase64 } from '@/platform/bytes'
import { CryptoService } from '@/crypto/crypto-service'
import { openDownload, sealFile } from '@/crypto/project-files'

vi.mock('@/api/api-client', () => ({
  // Serialises the form as fetch would send it.
  apiClient: { postFormData: async (_path: string, form: FormData) => new Response(form).arrayBuffer() },
}))

const SIZE = 1048576
const projectKey = CryptoService.generateAesKey()
const plaintext = Uint8Array.from({ length: SIZE }, (_, i) => (i * 131 + 7) & 0xff)
const file = new File([plaintext], 'bundle.bin', { type: 'application/octet-stream' })
const sealed = await sealFile(projectKey, () => file.arrayBuffer())
const answer = {
  data: bytesToBase64(sealed.data),
  encryptedFek: sealed.encryptedFek,
  checksum: sealed.checksum,
  name: 'bundle.bin',
}
const rawKey = crypto.getRandomValues(new Uint8Array(32))

const OPTIONS = { time: 4000, warmupTime: 500 }

describe('1 MiB file', () => {
  bench(
    'upload: seal and build the multipart body',
    async () => {
      const next = await sealFile(projectKey, () => file.arrayBuffer())
      await ProjectService.uploadFile('p', {
        file: new Blob([next.data]),
        name: file.name,
        encryptedFek: next.encryptedFek,
        checksum: next.checksum,
        mimeType: file.type,
        originalSize: file.size,
      })
    },
    OPTIONS,
  )

  bench(
    'download: open and check the answer',
    async () => {
      await openDownload(projectKey, answer)
    },
    OPTIONS,
  )

  bench(
    'bare WebCrypto encryption of 1 MiB, key imported once',
    async () => {
      const key = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['encrypt'])
      await crypto.subtle.encrypt({ name: 'AES-GCM', iv: crypto.getRandomValues(new Uint8Array(12)) }, key, plaintext)
    },
    OPTIONS,
  )
})
