// The opener's link-click page script, run against a stand-in window.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'

const script = readFileSync(process.env.LINK_CLICK_SCRIPT, 'utf8')

function installScript() {
  const invoked = []
  let handler
  const window = {
    addEventListener(type, listener) {
      assert.equal(type, 'click')
      handler = listener
    },
    __KOVRA_INTERNALS__: {
      invoke(command, args) {
        invoked.push([command, args])
        return new Promise(() => {}) // never answers: the handler must not wait for it
      },
    },
  }
  new Function('window', script)(window)
  return { click: (event) => handler(event), invoked }
}

const anchor = (href, target = '', nodeName = 'A') => ({ nodeName, href, target })

function click({ path, button = 0, defaultPrevented = false, ...keys }) {
  return {
    button,
    defaultPrevented,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...keys,
    prevented: false,
    composedPath: () => path,
    preventDefault() {
      this.prevented = true
    },
  }
}

const span = { nodeName: 'SPAN' }
const cases = [
  // [description, event, URL handed to the opener or null when the click is left to the web view]
  ['https link in a new window', { path: [span, anchor('https://example.com/a', '_blank')] }, 'https://example.com/a'],
  ['Ctrl held', { path: [anchor('http://example.com/')], ctrlKey: true }, 'http://example.com/'],
  ['Shift held', { path: [anchor('mailto:a@b.c')], shiftKey: true }, 'mailto:a@b.c'],
  ['tel link', { path: [anchor('tel:+4912345', '_blank')] }, 'tel:+4912345'],
  ['lower-case node name', { path: [anchor('https://x.test/', '_blank', 'a')] }, 'https://x.test/'],
  [
    'first anchor of the path wins',
    { path: [span, anchor('https://first.test/', '_blank'), anchor('https://second.test/', '_blank')] },
    'https://first.test/',
  ],
  ['same-window link', { path: [anchor('https://example.com/')] }, null],
  ['already prevented', { path: [anchor('https://example.com/', '_blank')], defaultPrevented: true }, null],
  ['middle button', { path: [anchor('https://example.com/', '_blank')], button: 1 }, null],
  ['Meta held', { path: [anchor('https://example.com/', '_blank')], metaKey: true }, null],
  ['Alt held', { path: [anchor('https://example.com/', '_blank')], altKey: true }, null],
  ['no anchor', { path: [span, { nodeName: 'DIV' }] }, null],
  ['anchor without href', { path: [anchor('', '_blank')] }, null],
  ['file scheme', { path: [anchor('file:///etc/passwd', '_blank')] }, null],
  ['javascript scheme', { path: [anchor('javascript:alert(1)', '_blank')] }, null],
  ['unparsable href', { path: [anchor('http://[', '_blank')] }, null],
]

for (const [description, event, expected] of cases) {
  test(description, () => {
    const { click: dispatch, invoked } = installScript()
    const e = click(event)
    assert.equal(dispatch(e), undefined)
    assert.equal(e.prevented, expected !== null)
    assert.deepEqual(invoked, expected === null ? [] : [['plugin:opener|open_url', { url: expected }]])
  })
}
