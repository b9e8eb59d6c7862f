// The files of the built interface that the first screen (sign-in) has fetched, once nothing has been added
// for a while: the document, every script, stylesheet, preload and icon it asked for (read from the
// document, since the web view keeps no Resource Timing for its own scheme), and every script those import.
import { readFileSync } from 'node:fs'
import path from 'node:path'

const QUIET_MS = 1500

export async function firstScreenFiles(browser, dist) {
  await (await browser.$('button*=Sign in with GitHub')).waitForDisplayed({ timeout: 30000 })
  let names = []
  for (let quietSince = Date.now(); Date.now() - quietSince < QUIET_MS;) {
    await new Promise((resolve) => setTimeout(resolve, 250))
    const now = await browser.execute(() =>
      [...document.querySelectorAll('script[src], link[href]')].map((element) => element.src || element.href),
    )
    if (now.length !== names.length) quietSince = Date.now()
    names = now
  }
  const files = new Set(['index.html', ...names.map((name) => new URL(name).pathname.slice(1))])
  for (const file of files) {
    if (!file.endsWith('.js')) continue
    const code = readFileSync(path.join(dist, file), 'utf8')
    for (const [, imported] of code.matchAll(/\bimport\s*(?:[\w$*{}\s,]+from\s*)?["'](\.\/[^"']+)["']/g))
      files.add(path.posix.join(path.posix.dirname(file), imported))
  }
  return files
}
