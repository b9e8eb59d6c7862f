// What the first screen of a fresh install (sign-in) fetches before the user does anything: the document and
// every asset the page asked for (its scripts, styles, preloads and icon, read from the document, since the
// web view keeps no Resource Timing for its own scheme, and every script those import), each counted at its
// brotli size as the embedded asset table stores it (quality 11, file by file).
// Needs the e2e suite's packages, KOVRA_BIN (its build folder's interface/ is read) and a display (xvfb-run).
// Usage: node bench/frontend/in-app/first-screen-fetch.mjs
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'

import { launchApp } from '../../../tests/e2e/support/app.js'
import { firstScreenFiles } from './first-screen-files.mjs'

const dist = path.join(path.dirname(path.resolve(process.env.KOVRA_BIN)), 'interface')
const brotliSize = (file) =>
  brotliCompressSync(readFileSync(path.join(dist, file)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length

const app = await launchApp()
try {
  // Whatever the first screen asks for after its paint (preloads, a route's script) counts too.
  const files = await firstScreenFiles(app.browser, dist)
  let total = 0
  for (const file of files) {
    const size = brotliSize(file)
    total += size
    console.log(`${file.padEnd(48)} ${String(size).padStart(8)}`)
  }
  console.log(`${'total'.padEnd(48)} ${String(total).padStart(8)} bytes brotli, ${files.size} files`)
} finally {
  await app.close()
}
