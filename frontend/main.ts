import './ui/theme.css'

// The document's own first frame (the background and the start spinner) is drawn before the app's script is
// compiled. Begun at once, the page would go from the parse straight into that script, and the window's first
// frame, which takes the compositor far longer than the ones after it, would wait for the mounted first screen.
// A window that draws no frames (hidden) starts the app after a short wait instead.
let started = false
const mountApp = () => {
  if (started) return
  started = true
  void import('./mount-app')
}
requestAnimationFrame(() => setTimeout(mountApp))
setTimeout(mountApp, 200)
