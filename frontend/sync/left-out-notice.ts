// What a written .env text could not carry, told to the user.
import { type EnvItem, repeatedEnvNames, unwritableEnvItems } from './env-format'
import { sharedNames } from './merge-by-name'

export const LOCAL_FILE = 'the local .env file'
export const COPIED_TEXT = 'the copied text'

const quoted = (names: readonly string[]) => names.map((name) => JSON.stringify(name)).join(', ')

/**
 * What a written .env text could not carry as it stands, so a write never looks complete when it is not: items
 * whose line would not read back as written, items `unreadable` on this device (left out by the caller), and
 * names written more than once. The screen keeps these in view until the user's next action.
 */
export function leftOutNotices(
  target: string,
  items: readonly EnvItem[],
  unreadable: readonly EnvItem[] = [],
): string[] {
  const notices: string[] = []
  const leftOut = unwritableEnvItems(items)
  if (leftOut.length > 0) {
    notices.push(
      `Left out of ${target}: ${quoted(leftOut.map((item) => item.name))}. They would not read back as written.`,
    )
  }
  if (unreadable.length > 0) {
    notices.push(
      `Left out of ${target}: ${quoted(unreadable.map((item) => item.name))}. Their values could not be decrypted on this device.`,
    )
  }
  const repeated = repeatedEnvNames(items)
  if (repeated.length > 0) {
    notices.push(`Written more than once to ${target}: ${quoted(repeated)}. Only the last of each is read back.`)
  }
  return notices
}

export const sharedNameNotice = ({ name, count }: { name: string; count: number }) =>
  `${name} is the name of ${count} items in Kovra: rename one to sync it.`

/** One notice per name that several of `items` hold, which the .env file never changes. */
export function sharedNameNotices(items: readonly { name: string }[]): string[] {
  return [...sharedNames(items)].map(([name, count]) => sharedNameNotice({ name, count }))
}
