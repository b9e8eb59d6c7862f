// Bundled into the real app's page by file-transfer.mjs: a 1 MiB file's upload and download steps with
// the app's own modules, against one WebCrypto encryption of 1 MiB under a key imported once; the sides
// alternate round by round so that they see the same load. The page's clock ticks in whole milliseconds,
// so each sample is `perSample` runs in a row.
import { fileDownloadSchema } from '@/api/records'
import { bytesToBase64 } from '@/platform/bytes'
import { CryptoService } from '@/crypto/crypto-service'
import { openDownload, sealFile } from '@/crypto/project-files'
import { alternate } from './alternate'

const SIZE = 1048576
type Side = 'encrypt' | 'read' | 'upload' | 'download' | 'downloadAndSave'

async function timeTransfers(rounds: number, perSample: number): Promise<Record<Side, number[]>> {
  const projectKey = CryptoService.generateAesKey()
  const plaintext = Uint8Array.from({ length: SIZE }, (_, i) => (i * 131 + 7) & 0xff)
  const file = new File([plaintext], 'bundle.bin', { type: 'application/octet-stream' })
  const sealed = await sealFile(projectKey, () => file.arrayBuffer())
  // The service's answer as the client receives it: JSON text, parsed and checked like every answer.
  const answerText = JSON.stringify({
    data: bytesToBase64(sealed.data),
    encryptedFek: sealed.encryptedFek,
    checksum: sealed.checksum,
    name: 'bundle.bin',
  })
  const rawKey = crypto.getRandomValues(new Uint8Array(32))

  const download = async () => openDownload(projectKey, fileDownloadSchema.parse(JSON.parse(answerText)))
  const sides: Record<Side, () => Promise<unknown>> = {
    encrypt: async () => {
      const key = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['encrypt'])
      await crypto.subtle.encrypt({ name: 'AES-GCM', iv: crypto.getRandomValues(new Uint8Array(12)) }, key, plaintext)
    },
    // Reading the chosen file alone: the first step of every upload.
    read: () => file.arrayBuffer(),
    // What the app does before fetch takes the body: seal, then the multipart form around the bytes.
    upload: async () => {
      const next = await sealFile(projectKey, () => file.arrayBuffer())
      const form = new FormData()
      form.append('file', new Blob([next.data]))
      form.append('name', file.name)
      form.append('encryptedFek', next.encryptedFek)
      form.append('checksum', next.checksum)
      form.append('mimeType', file.type)
      form.append('originalSize', String(file.size))
    },
    download,
    // Saving goes over the bridge as base64 text (the fs facility's write command).
    downloadAndSave: async () => bytesToBase64(await download()),
  }
  const opened = await download()
  if (opened.length !== SIZE || opened.some((byte, i) => byte !== plaintext[i])) throw new Error('wrong plaintext')
  return alternate(sides, rounds, perSample)
}

;(window as unknown as { timeTransfers: typeof timeTransfers }).timeTransfers = timeTransfers
