// Writes the bare window's side of the sign-in text benchmark (sign_in_text.py): a page of the size of
// everything the app's first screen fetches (raw bytes, as the web view receives them), that inserts the
// sign-in screen's markup, read from the running app, under the app's own styles, from one inline script.
// Needs the e2e suite's packages, KOVRA_BIN (its build folder's interface/ is read) and a display.
// Usage: node bench/shell/sign-in-page.mjs OUT_FILE
import { statSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { launchApp } from '../../tests/e2e/support/app.js'
import { firstScreenFiles } from '../frontend/in-app/first-screen-files.mjs'

const out = process.argv[2]
const dist = path.join(path.dirname(path.resolve(process.env.KOVRA_BIN)), 'interface')
const app = await launchApp()
try {
  const files = await firstScreenFiles(app.browser, dist)
  const size = [...files].reduce((sum, file) => sum + statSync(path.join(dist, file)).size, 0)
  const { styles, markup, rootClass } = await app.browser.execute(() => ({
    styles: [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join('\n')),
    markup: document.getElementById('app').innerHTML,
    rootClass: document.documentElement.className,
  }))
  const head = `<!doctype html><html lang="en" class="${rootClass}"><head><meta charset="UTF-8"><title>kovra</title>`
  const style = `<style>${styles.join('\n')}</style></head><body><div id="app"></div><script>`
  const insert = `document.getElementById('app').innerHTML = ${JSON.stringify(markup)}</script></body></html>`
  const fill = Math.max(0, size - head.length - style.length - insert.length - 5)
  writeFileSync(out, `${head}${style}/*${' '.repeat(fill)}*/\n${insert}`)
  console.log(`${out}: ${statSync(out).size} bytes (the first screen's ${files.size} files: ${size} bytes)`)
} finally {
  await app.close()
}
