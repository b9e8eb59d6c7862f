// Brotli-compressed size of the built interface, file by file as the native asset table stores it.
// Run after the interface is built: node bench/frontend/dist-size.mjs [folder, default build/interface]
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

const BUDGET_BYTES = 210 * 1024
const dist = process.argv[2] ?? new URL('../../build/interface', import.meta.url).pathname

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) yield* files(path)
    else yield path
  }
}

let raw = 0
let compressed = 0
for (const path of files(dist)) {
  const bytes = readFileSync(path)
  const size = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length
  raw += bytes.length
  compressed += size
  console.log(`${relative(dist, path).padEnd(40)} ${String(bytes.length).padStart(9)} -> ${String(size).padStart(8)}`)
}
console.log(`${'total'.padEnd(40)} ${String(raw).padStart(9)} -> ${String(compressed).padStart(8)} bytes`)
console.log(`budget ${BUDGET_BYTES} bytes: ${((compressed / BUDGET_BYTES) * 100).toFixed(1)}% used`)
