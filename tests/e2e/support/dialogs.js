// Native GTK message boxes sit outside the web view, so WebDriver cannot reach them: they are answered
// with the keyboard through xdotool, as a person would.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const run = promisify(execFile)

async function windowTitled(title, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    try {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
      const id = stdout.trim().split('\n').pop()
      if (id) return id
    } catch {
      // xdotool exits with 1 while no window matches.
    }
    if (Date.now() > deadline) throw new Error(`no dialog titled "${title}" within ${timeoutMs} ms`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

/** The ids of the visible windows of process `pid` (its main window and any dialogs). */
async function windowsOf(pid) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)])
    return stdout.trim().split('\n').filter(Boolean)
  } catch {
    return [] // no window matches
  }
}

/** Waits until process `pid` shows at least `count` visible windows and answers their ids. */
export async function waitForWindows(pid, count, { timeoutMs = 10000 } = {}) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const ids = await windowsOf(pid)
    if (ids.length >= count) return ids
    if (Date.now() > deadline) throw new Error(`${ids.length} of ${count} windows within ${timeoutMs} ms`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

/** Gives window `id` the keyboard and types `keys` (xdotool's names, such as "ctrl+q") into it. */
export async function pressKeys(id, keys) {
  await run('xdotool', ['windowfocus', '--sync', id])
  await run('xdotool', ['key', '--clearmodifiers', keys])
}

/** Answers the message box titled `title`: "yes" presses its OK button by its mnemonic, "no" closes it with Escape. */
export async function answerDialog(title, answer, { timeoutMs = 10000 } = {}) {
  const id = await windowTitled(title, timeoutMs)
  await run('xdotool', ['windowfocus', '--sync', id])
  await run('xdotool', ['key', '--clearmodifiers', answer === 'yes' ? 'alt+o' : 'Escape'])
}

/** The title of window `id`. */
export async function windowName(id) {
  const { stdout } = await run('xdotool', ['getwindowname', id])
  return stdout.trim()
}
