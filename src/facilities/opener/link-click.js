// Opens http, https, mailto and tel links that ask for a new window in the system's default handler.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return

  const anchor = event
    .composedPath()
    .find((target) => typeof target.nodeName === 'string' && target.nodeName.toUpperCase() === 'A')
  if (!anchor || !anchor.href) return

  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return

  let url
  try {
    url = new URL(anchor.href)
  } catch {
    return // not a URL (e.g. an SVG link's animated href): the web view handles it
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return

  event.preventDefault()
  window.__KOVRA_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href })
})
