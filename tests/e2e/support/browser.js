// A stand-in system browser: GIO opens http(s) URLs with it, and it only writes the URL down.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'

import { tempDir } from './app.js'

export function fakeBrowser() {
  const dir = tempDir('kovra-browser-')
  const urlFile = path.join(dir, 'opened-url')
  const script = path.join(dir, 'fake-browser')
  writeFileSync(script, `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}'\n`)
  chmodSync(script, 0o755)
  mkdirSync(path.join(dir, 'applications'))
  writeFileSync(
    path.join(dir, 'applications', 'fake.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  )
  writeFileSync(
    path.join(dir, 'applications', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake.desktop\nx-scheme-handler/https=fake.desktop\n',
  )
  return {
    env: { XDG_DATA_DIRS: `${dir}:/usr/share` },
    async openedUrl() {
      const deadline = Date.now() + 10000
      while (!existsSync(urlFile)) {
        if (Date.now() > deadline) throw new Error('no URL was opened in the browser')
        await new Promise((resolve) => setTimeout(resolve, 100))
      }
      return readFileSync(urlFile, 'utf8')
    },
  }
}
