// Runs a benchmark entry inside the real app's page: bundled with the interface's own modules into one script.
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'

import { launchApp } from '../../../tests/e2e/support/app.js'

const frontend = fileURLToPath(new URL('../../../frontend/', import.meta.url))

export async function bundleEntry(entryUrl, name) {
  const fromFrontend = createRequire(frontend)
  const { build } = await import(fromFrontend.resolve('vite'))
  // The crypto modules reach the error toast, a single-file component.
  const { default: vue } = await import(fromFrontend.resolve('@vitejs/plugin-vue'))
  const [bundle] = await build({
    configFile: false,
    logLevel: 'silent',
    plugins: [vue()],
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    resolve: { alias: { '@': frontend } },
    // Styles a module pulls in are not needed in the page and go nowhere.
    build: { write: false, lib: { entry: fileURLToPath(entryUrl), formats: ['iife'], name, cssFileName: 'unused' } },
  })
  return bundle.output[0].code
}

// A whole run goes through one asynchronous script call; on a loaded machine a hundred rounds take minutes,
// past WebDriver's default script timeout of 30 s.
const SCRIPT_TIMEOUT_MS = 30 * 60 * 1000

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/**
 * Starts the app, bundles `entry` (beside this file) into its page and returns what the page's global
 * function `timer(rounds, perSample)` resolves to.
 */
export async function timeInApp(entry, timer, rounds, perSample) {
  const app = await launchApp()
  try {
    await app.browser.setTimeout({ script: SCRIPT_TIMEOUT_MS })
    await app.browser.execute(await bundleEntry(new URL(entry, import.meta.url), `${timer}Bench`))
    const times = await app.browser.executeAsync(
      (timer, rounds, perSample, done) =>
        window[timer](rounds, perSample).then(done, (error) => done({ failed: String(error) })),
      timer,
      rounds,
      perSample,
    )
    if (times.failed) throw new Error(times.failed)
    return times
  } finally {
    await app.close()
  }
}
