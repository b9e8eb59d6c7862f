// Decrypting 1,000 values inside the real runtime (the app's WebKitGTK page, reached through WebDriver):
// decryptConfigItems against a WebCrypto loop that imports the key once (decrypt-values.entry.ts).
// Needs the e2e suite's packages, KOVRA_BIN and a display (xvfb-run).
// Usage: node bench/frontend/in-app/decrypt-values.mjs [ROUNDS]
import { median, timeInApp } from './page-bundle.mjs'

const rounds = Number(process.argv[2] ?? 40)
const PER_SAMPLE = 10

const times = await timeInApp('decrypt-values.entry.ts', 'timeDecryption', rounds, PER_SAMPLE)
const row = (name, values) =>
  console.log(`| ${name} | ${median(values).toFixed(2)} | ${Math.min(...values).toFixed(2)} |`)
console.log(`| 1,000 values, ${rounds} rounds of ${PER_SAMPLE} lists | median ms | min ms |`)
console.log('|---|---|---|')
row('decryptConfigItems', times.app)
row('WebCrypto loop, key imported once', times.loop)
row('the same loop from the stored base64 text', times.loopFromBase64)
const ratio = (a, b) => (median(a) / median(b)).toFixed(2)
console.log(
  `decryptConfigItems / loop: ${ratio(times.app, times.loop)}; / loop from base64: ${ratio(times.app, times.loopFromBase64)}`,
)
