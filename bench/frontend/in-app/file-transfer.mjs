// A 1 MiB file's upload and download steps inside the real runtime (the app's WebKitGTK page, reached
// through WebDriver), against encrypting 1 MiB alone (file-transfer.entry.ts).
// Needs the e2e suite's packages, KOVRA_BIN and a display (xvfb-run).
// Usage: node bench/frontend/in-app/file-transfer.mjs [ROUNDS]
import { median, timeInApp } from './page-bundle.mjs'

const rounds = Number(process.argv[2] ?? 30)
const PER_SAMPLE = 10

const times = await timeInApp('file-transfer.entry.ts', 'timeTransfers', rounds, PER_SAMPLE)
const row = (name, values) =>
  console.log(
    `| ${name} | ${median(values).toFixed(2)} | ${Math.min(...values).toFixed(2)} | ${(median(values) / median(times.encrypt)).toFixed(2)}x |`,
  )
console.log(`| 1 MiB, ${rounds} rounds of ${PER_SAMPLE} | median ms | min ms | to encryption |`)
console.log('|---|---|---|---|')
row('WebCrypto encryption of 1 MiB, key imported once', times.encrypt)
row('reading the 1 MiB File alone', times.read)
row('upload: sealFile and the multipart form', times.upload)
row('download: parse the answer, openDownload', times.download)
row("download and the base64 text of the bridge's write", times.downloadAndSave)
