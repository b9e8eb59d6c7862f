import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { invokeInPage, launchApp } from '../support/app.js'

describe('shell', () => {
  let app
  before(async () => {
    app = await launchApp()
  })
  after(async () => app?.close())

  it('serves the embedded index.html at the root into #app', async () => {
    const page = await app.browser.execute(() => ({
      url: location.href,
      lang: document.documentElement.lang,
      dark: document.documentElement.classList.contains('dark'),
      hasApp: Boolean(document.getElementById('app')),
    }))
    assert.deepEqual(page, { url: 'kovra://localhost/', lang: 'en', dark: true, hasApp: true })
  })

  it('answers a native command through the bridge', async () => {
    assert.deepEqual(await invokeInPage(app.browser, 'file_exists_absolute', { path: '/' }), { ok: true, value: true })
  })

  it('refuses a request that carries another invoke key', async () => {
    const outcome = await app.browser.executeAsync((done) => {
      window.webkit.messageHandlers.kovra
        .postMessage({ cmd: 'file_exists_absolute', args: { path: '/' }, key: '0123456789abcdefghij' })
        .then((reply) => done({ ok: reply.ok, rejection: reply.error }))
    })
    assert.equal(outcome.ok, false)
    assert.equal(outcome.rejection, 'invalid invoke key')
  })

  it('answers a request nested 50,000 deep with the invalid-argument text', async () => {
    const outcome = await app.browser.executeAsync((done) => {
      let path = '/'
      for (let i = 0; i < 50000; i += 1) path = [path]
      window.__KOVRA_INTERNALS__.invoke('file_exists_absolute', { path }).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, rejection: String(error) }),
      )
    })
    assert.deepEqual(outcome, {
      ok: false,
      rejection: 'invalid args `args` for command `file_exists_absolute`: nested deeper than 64 levels',
    })
  })

  it('refuses a facility command the permission set does not grant', async () => {
    const outcome = await invokeInPage(app.browser, 'plugin:vault|remove_store_record', {})
    assert.deepEqual(outcome, { ok: false, rejection: 'Command plugin:vault|remove_store_record not allowed by ACL' })
  })

  it('blocks an inline script under the security policy', async () => {
    const ran = await app.browser.executeAsync((done) => {
      const script = document.createElement('script')
      script.textContent = 'window.__inlineScriptRan = true;'
      document.body.appendChild(script)
      setTimeout(() => done(window.__inlineScriptRan === true), 200)
    })
    assert.equal(ran, false)
  })

  it('makes window.confirm return a promise', async () => {
    const kind = await app.browser.execute(() => {
      const answer = window.confirm('e2e')
      return answer instanceof Promise ? 'promise' : typeof answer
    })
    assert.equal(kind, 'promise')
  })
})
