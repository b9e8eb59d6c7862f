// What a test file leaves on the machine (temporary folders, processes) goes when its process exits, whether its
// tests passed, failed or threw, so a run leaves nothing behind in the temporary folder or the process table.
import { execFileSync } from 'node:child_process'
import { rmSync } from 'node:fs'

const folders = new Set()
const enders = new Set()

/** Removes `folder` with everything in it when this process exits. */
export function removeAtExit(folder) {
  folders.add(folder)
  return folder
}

/** Runs `end` (synchronous: it kills what is still running) when this process exits; the answer cancels it. */
export function endAtExit(end) {
  enders.add(end)
  return () => enders.delete(end)
}

function removeFolder(folder) {
  try {
    rmSync(folder, { recursive: true, force: true })
  } catch {
    // A test may have made a folder or file read-only to check how the app answers.
    try {
      execFileSync('chmod', ['-R', 'u+rwX', folder])
      rmSync(folder, { recursive: true, force: true })
    } catch (error) {
      console.error(`could not remove ${folder}: ${error.message}`)
    }
  }
}

process.on('exit', () => {
  // Processes first: an app still running would keep writing into its data folder.
  for (const end of enders) end()
  for (const folder of folders) removeFolder(folder)
})
