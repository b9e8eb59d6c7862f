// The main window stays on the app's own pages: a remote page never loads there, and a link to the web
// opens the system browser instead.
import assert from 'node:assert/strict'
import http from 'node:http'
import { after, before, describe, it } from 'node:test'

import { freePort, invokeInPage, launchApp } from '../support/app.js'
import { fakeBrowser } from '../support/browser.js'

/** A remote page that would try the bridge and report back; it counts every request it gets. */
async function remotePage() {
  const port = await freePort()
  const requests = []
  const server = http.createServer((request, response) => {
    requests.push(request.url)
    response.setHeader('Content-Type', 'text/html')
    response.end(`<script>
      const internals = window.__KOVRA_INTERNALS__;
      const ask = internals ? internals.invoke("read_text_file_absolute", { path: "/etc/hostname" })
        : window.webkit.messageHandlers.kovra.postMessage({ cmd: "read_text_file_absolute", args: { path: "/etc/hostname" } });
      ask.then((answer) => fetch("/answer?" + encodeURIComponent(JSON.stringify(answer))));
    </script>`)
  })
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve))
  return { url: `http://127.0.0.1:${port}/`, requests, close: () => server.close() }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

describe('main window', () => {
  let app
  let remote
  const browser = fakeBrowser()
  before(async () => {
    remote = await remotePage()
    app = await launchApp({ env: browser.env })
  })
  after(async () => {
    await app?.close()
    remote?.close()
  })

  it("does not follow a script's navigation or a form to a remote page", async () => {
    await app.browser.execute((url) => {
      const form = document.createElement('form')
      form.action = url + 'form'
      form.method = 'post'
      document.body.appendChild(form)
      form.submit()
      window.location.href = url + 'location'
    }, remote.url)
    await pause(1500)
    assert.deepEqual(remote.requests, [])
    assert.equal(await app.browser.execute(() => location.href), 'kovra://localhost/')
    assert.deepEqual(await invokeInPage(app.browser, 'file_exists_absolute', { path: '/' }), { ok: true, value: true })
  })

  it('opens a plain link to the web in the system browser and stays on its page', async () => {
    const target = `${remote.url}docs?from=app`
    await app.browser.execute((href) => {
      const link = document.createElement('a')
      link.id = 'web-link'
      link.href = href
      link.textContent = 'Documentation'
      link.style.cssText = 'position:fixed;top:40px;left:40px;z-index:99999;font-size:24px;background:white'
      document.body.appendChild(link)
    }, target)
    await app.browser.$('#web-link').click()
    assert.equal(await browser.openedUrl(), target)
    assert.deepEqual(remote.requests, [])
    assert.equal(await app.browser.execute(() => location.href), 'kovra://localhost/')
  })
})
