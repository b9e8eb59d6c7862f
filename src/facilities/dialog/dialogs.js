// Native replacements for the page's alert and confirm.
;(() => {
  const invoke = (cmd, args) => window.__KOVRA_INTERNALS__.invoke(cmd, args)
  // Returns at once; the box stays up on its own.
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message ?? '') }).catch(() => {})
  }
  // A promise of the answer, not a boolean: native dialogs cannot block the page.
  window.confirm = (message) => invoke('plugin:dialog|confirm', { message: String(message ?? '') })
})()
