// The steps of a 1 MiB file transfer timed inside the real web view (WebKitGTK's JavaScript engine and
// WebCrypto), where file-transfer.bench.ts can only time them in Node: the encryption alone, checksum
// and encryption one after the other and side by side, and base64 both ways through the engine's own
// codec and through atob/btoa. Run like an e2e spec; see bench/README.md.
import { launchInstall } from '../../tests/e2e/support/accounts.js'
import { startService } from '../../tests/e2e/support/service.js'

const ROUNDS = Number(process.env.ROUNDS ?? 20)
const service = await startService()
const install = await launchInstall()
try {
  const { browser } = install
  await (await browser.$('button*=Sign in with GitHub')).waitForDisplayed({ timeout: 30000 })
  const result = await browser.executeAsync((rounds, done) => {
    ;(async () => {
      const SIZE = 1048576
      const plain = Uint8Array.from({ length: SIZE }, (_, i) => (i * 131 + 7) & 0xff)
      const raw = crypto.getRandomValues(new Uint8Array(32))
      const key = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt'])
      const encrypt = () =>
        crypto.subtle.encrypt({ name: 'AES-GCM', iv: crypto.getRandomValues(new Uint8Array(12)) }, key, plain)
      const sealed = new Uint8Array(await encrypt())
      const atobDecode = (text) => {
        const binary = atob(text)
        const bytes = new Uint8Array(binary.length)
        for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
        return bytes
      }
      const btoaEncode = (bytes) => {
        let binary = ''
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
        return btoa(binary)
      }
      const native = typeof Uint8Array.fromBase64 === 'function' && typeof Uint8Array.prototype.toBase64 === 'function'
      const text = btoaEncode(sealed)
      const steps = {
        'encrypt 1 MiB (the baseline)': encrypt,
        'checksum, then encrypt': async () => {
          await crypto.subtle.digest('SHA-256', plain)
          await encrypt()
        },
        'checksum and encrypt side by side': () => Promise.all([crypto.subtle.digest('SHA-256', plain), encrypt()]),
        'base64 decode of the 1.4 MB answer, atob': async () => atobDecode(text),
        'base64 encode of 1 MiB, btoa': async () => btoaEncode(plain),
        ...(native && {
          "base64 decode of the 1.4 MB answer, engine's own": async () => Uint8Array.fromBase64(text),
          "base64 encode of 1 MiB, engine's own": async () => plain.toBase64(),
        }),
      }
      // The page's clock ticks in whole milliseconds: each figure is a batch of runs divided by its size,
      // the median of five batches.
      const medians = {}
      for (const [name, step] of Object.entries(steps)) {
        for (let i = 0; i < 3; i++) await step()
        const batches = []
        for (let b = 0; b < 5; b++) {
          const start = performance.now()
          for (let i = 0; i < rounds; i++) await step()
          batches.push((performance.now() - start) / rounds)
        }
        batches.sort((a, b) => a - b)
        medians[name] = batches[2]
      }
      done({ native, medians })
    })().catch((error) => done({ error: String(error) }))
  }, ROUNDS)
  if (result.error) throw new Error(result.error)
  console.log(`engine's own base64: ${result.native ? 'yes' : 'no'}`)
  const baseline = result.medians['encrypt 1 MiB (the baseline)']
  for (const [name, ms] of Object.entries(result.medians)) {
    console.log(`${name}: ${ms.toFixed(2)} ms median (${(ms / baseline).toFixed(2)}x the encryption)`)
  }
} finally {
  await install.close()
  service.stop()
}
