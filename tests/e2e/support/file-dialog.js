// Answers the app's native GTK file choosers as a person would: they live outside the web view, so
// WebDriver cannot reach them; xdotool types into them on the same X display.
import { execFileSync } from 'node:child_process'

const xdotool = (...args) => execFileSync('xdotool', args, { timeout: 30000 })

function isOpen(title) {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', title], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}

/** Waits for the chooser titled `title`, opens its path field with `fieldKey`, types the path and confirms. */
function answerChooser(title, fieldKey, filePath) {
  xdotool(
    'search',
    '--sync',
    '--onlyvisible',
    '--name',
    title,
    'windowfocus',
    '--sync',
    '%1',
    'key',
    '--clearmodifiers',
    fieldKey,
  )
  xdotool('sleep', '0.3')
  // "type" takes every argument after it as text, so it runs on its own.
  xdotool('type', '--delay', '10', filePath)
  xdotool('sleep', '0.5', 'key', 'Return', 'sleep', '1')
  // The first Return may only accept the field's completion; a person presses it again.
  if (isOpen(title)) xdotool('search', '--onlyvisible', '--name', title, 'windowfocus', '--sync', '%1', 'key', 'Return')
}

/** The "Open File" chooser: Ctrl+L opens its location field. */
export function answerOpenDialog(filePath) {
  answerChooser('^Open File$', 'ctrl+l', filePath)
}

/** The "Save File" chooser: the proposed name is replaced by the full path. */
export function answerSaveDialog(filePath) {
  answerChooser('^Save File$', 'ctrl+a', filePath)
}
