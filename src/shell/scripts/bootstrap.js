// Runs before the interface in every page: the page's only road to the native side.
;(() => {
  const invokeKey = '__KOVRA_INVOKE_KEY__'
  const channel = window.webkit.messageHandlers.kovra
  const listeners = new Map()
  let nextListenerId = 1

  // A message nested much deeper than this never reaches the native side, so it is refused here.
  const maxArgsDepth = 64
  const nestedDeeperThan = (value, limit) => {
    const pending = [[value, 1]]
    while (pending.length > 0) {
      const [node, depth] = pending.pop()
      if (depth > limit) return true
      const members = Array.isArray(node) ? node : Object.values(node)
      for (let i = 0; i < members.length; i += 1) {
        const member = members[i]
        if (member !== null && typeof member === 'object') pending.push([member, depth + 1])
      }
    }
    return false
  }

  const internals = {
    os: 'linux',
    metadata: { currentWindow: { label: 'main' } },
    // Resolves with the reply's JSON value; rejects with the reply's text.
    invoke(cmd, args = {}) {
      if (args !== null && typeof args === 'object' && nestedDeeperThan(args, maxArgsDepth))
        return Promise.reject(`invalid args \`args\` for command \`${cmd}\`: nested deeper than ${maxArgsDepth} levels`)
      return channel.postMessage({ cmd, args, key: invokeKey }).then((reply) => {
        if (reply && reply.ok) return reply.value
        throw reply ? reply.error : 'no reply'
      })
    },
    listen(event, handler) {
      const id = nextListenerId++
      listeners.set(id, { event, handler })
      return () => listeners.delete(id)
    },
    // Called by the shell to deliver a native event.
    emit(event, payload) {
      for (const entry of listeners.values()) if (entry.event === event) entry.handler(payload)
    },
  }
  Object.defineProperty(window, '__KOVRA_INTERNALS__', { value: Object.freeze(internals) })

  // WebKit answers the first read of the history's length with a synchronous call to the UI process, which is
  // busy drawing the window by the time the interface's router reads it; read now, the page keeps the count.
  void window.history.length

  // Drag strip: a single press moves the window; a double click released in place toggles maximize.
  let doubleClickAt = null
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return
    if (!event.target.closest('[data-kovra-drag-region]')) return
    if (event.detail === 1) {
      internals.invoke('plugin:window|start_dragging').catch(() => {})
    } else if (event.detail === 2) {
      doubleClickAt = { x: event.screenX, y: event.screenY }
    }
  })
  document.addEventListener('mouseup', (event) => {
    const at = doubleClickAt
    doubleClickAt = null
    if (at && at.x === event.screenX && at.y === event.screenY) {
      internals.invoke('plugin:window|internal_toggle_maximize').catch(() => {})
    }
  })
})()
