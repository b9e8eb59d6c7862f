import { bytesToHex, sha256 } from '@/platform/bytes'

/** One name and its decoded value, as read from .env text. */
export interface EnvEntry {
  name: string
  value: string
}

/** What the writer and the checksum need of a configuration item; `value` is the plain text. */
export interface EnvItem {
  name: string
  value: string
  position: number
  category?: string | null
}

const LF = 10
const HASH = 35 // "#"
const BACKSLASH = 92
const QUOTES = new Set([34, 39, 96]) // double, single and back quote

// The JavaScript whitespace set, which is also what String.prototype.trim removes.
const WHITESPACE = /\s/
function isWhitespace(text: string, at: number): boolean {
  const code = text.charCodeAt(at)
  // NaN past the end takes this branch too and reads as no whitespace.
  if (!(code >= 128)) return code === 32 || (code >= 9 && code <= 13)
  return WHITESPACE.test(text[at]!)
}
const isNameChar = (code: number) =>
  (code >= 48 && code <= 57) ||
  (code >= 65 && code <= 90) ||
  (code >= 97 && code <= 122) ||
  code === 95 ||
  code === 46 ||
  code === 45

const NEEDS_QUOTING = /[\s"'`\\#$!&;|<>(){}[\]*?~^]/
// Canonical array-index names read first, as the common .env readers order them.
const INDEX_NAME = /^(?:0|[1-9]\d{0,9})$/
const MAX_INDEX_NAME = 4294967294

function skipWhitespace(text: string, at: number): number {
  while (isWhitespace(text, at)) at++
  return at
}

function lineEnd(text: string, at: number): number {
  const end = text.indexOf('\n', at)
  return end === -1 ? text.length : end
}

/** Where the entry ends if only whitespace and an optional comment are left on the line, else -1. */
function restOfLineEnd(text: string, at: number): number {
  while (at < text.length && text.charCodeAt(at) !== LF && isWhitespace(text, at)) at++
  if (at === text.length || text.charCodeAt(at) === LF) return at
  return text.charCodeAt(at) === HASH ? lineEnd(text, at) : -1
}

const DOUBLE_QUOTED_STOP = /["\\]/g

/** Index of the closing quote, or -1. Only a double-quoted text honours backslash pairs as a unit. */
function closingQuote(text: string, open: number): number {
  const quote = text[open]!
  if (quote !== '"') {
    let at = text.indexOf(quote, open + 1)
    while (at !== -1 && text.charCodeAt(at - 1) === BACKSLASH) at = text.indexOf(quote, at + 1)
    return at
  }
  DOUBLE_QUOTED_STOP.lastIndex = open + 1
  for (let match = DOUBLE_QUOTED_STOP.exec(text); match; match = DOUBLE_QUOTED_STOP.exec(text)) {
    if (match[0] === '"') return match.index
    DOUBLE_QUOTED_STOP.lastIndex = match.index + 2
  }
  return -1
}

interface RawEntry {
  name: string
  raw: string
  end: number
}

function readValue(text: string, start: number, name: string): RawEntry {
  const quoteAt = skipWhitespace(text, start)
  if (QUOTES.has(text.charCodeAt(quoteAt))) {
    const close = closingQuote(text, quoteAt)
    const end = close === -1 ? -1 : restOfLineEnd(text, close + 1)
    if (end !== -1) return { name, raw: text.slice(start, close + 1), end }
  }
  let stop = start
  while (stop < text.length && text.charCodeAt(stop) !== LF && text.charCodeAt(stop) !== HASH) stop++
  const end = text.charCodeAt(stop) === HASH ? lineEnd(text, stop) : stop
  return { name, raw: text.slice(start, stop), end }
}

function readNamedEntry(text: string, nameStart: number): RawEntry | null {
  let at = nameStart
  while (at < text.length && isNameChar(text.charCodeAt(at))) at++
  if (at === nameStart) return null
  const name = text.slice(nameStart, at)
  if (text[at] === ':') {
    // A colon separates only when whitespace follows; that one character may be the line break.
    if (!isWhitespace(text, at + 1)) return null
    at += 2
  } else {
    at = skipWhitespace(text, at)
    if (text[at] !== '=') return null
    at++
  }
  return readValue(text, at, name)
}

function readEntry(text: string, lineStart: number): RawEntry | null {
  const start = skipWhitespace(text, lineStart)
  if (text.startsWith('export', start) && isWhitespace(text, start + 6)) {
    const exported = readNamedEntry(text, skipWhitespace(text, start + 6))
    if (exported) return exported
  }
  return readNamedEntry(text, start)
}

function decodeValue(raw: string): string {
  const trimmed = raw.trim()
  let value = trimmed
  const first = trimmed.charCodeAt(0)
  if (trimmed.length >= 2 && QUOTES.has(first) && first === trimmed.charCodeAt(trimmed.length - 1)) {
    value = trimmed.slice(1, -1)
  }
  if (trimmed[0] !== '"' || !value.includes('\\')) return value
  return value.replace(/\\([nr\\"])/g, (_, escaped: string) =>
    escaped === 'n' ? '\n' : escaped === 'r' ? '\r' : escaped,
  )
}

function isIndexName(name: string): boolean {
  const first = name.charCodeAt(0)
  return first >= 48 && first <= 57 && INDEX_NAME.test(name) && Number(name) <= MAX_INDEX_NAME
}

/** Reads .env text; whatever forms no entry is passed over silently. */
export function parseEnv(source: string): EnvEntry[] {
  const text = source.includes('\r') ? source.replace(/\r\n?/g, '\n') : source
  const values = new Map<string, string>()
  let at = 0
  while (at < text.length) {
    const entry = readEntry(text, at)
    if (entry) values.set(entry.name, decodeValue(entry.raw))
    const end = entry ? entry.end : lineEnd(text, at)
    at = end + 1
  }
  const entries = Array.from(values, ([name, value]) => ({ name, value }))
  const indexed = entries.filter((entry) => isIndexName(entry.name)).sort((a, b) => Number(a.name) - Number(b.name))
  return indexed.length === 0 ? entries : [...indexed, ...entries.filter((entry) => !isIndexName(entry.name))]
}

export function quoteEnvValue(value: string): string {
  if (!NEEDS_QUOTING.test(value)) return value
  const escaped = value.replace(/[\\"\n\r]/g, (char) => (char === '\n' ? '\\n' : char === '\r' ? '\\r' : `\\${char}`))
  return `"${escaped}"`
}

const utf8Encoder = new TextEncoder()
const utf8Decoder = new TextDecoder()

const entryLine = (item: EnvItem) => `${item.name}=${quoteEnvValue(item.value)}`

// Only a lone surrogate (which UTF-8 cannot carry) or a leading byte-order mark (which the decoder drops)
// changes a line on its way through UTF-8; a line without any surrogate or mark is its own read-back.
const CHANGED_BY_UTF8 = /[\uD800-\uDFFF\uFEFF]/
const throughUtf8 = (line: string) => (CHANGED_BY_UTF8.test(line) ? utf8Decoder.decode(utf8Encoder.encode(line)) : line)

/**
 * Whether the item's line, as the file receives it (UTF-8), reads back through this reader as exactly
 * its name and value. A line that reads as nothing, as another name, or as another value is left out.
 */
function readsBackAs(line: string, item: EnvItem): boolean {
  const text = throughUtf8(line)
  if (/[\n\r]/.test(text)) {
    const read = parseEnv(text)
    return read.length === 1 && read[0]!.name === item.name && read[0]!.value === item.value
  }
  // Text of one line holds at most one entry, which is all that parseEnv would read from it.
  const entry = readEntry(text, 0)
  return entry !== null && entry.name === item.name && decodeValue(entry.raw) === item.value
}

const isWritable = (item: EnvItem) => readsBackAs(entryLine(item), item)

/** The items that the writer leaves out because their line would not read back as written. */
export function unwritableEnvItems<T extends EnvItem>(items: readonly T[]): T[] {
  return items.filter((item) => !isWritable(item))
}

/** Names that more than one written item carries: every one is written, but only the last reads back. */
export function repeatedEnvNames(items: readonly EnvItem[]): string[] {
  const seen = new Set<string>()
  const repeated = new Set<string>()
  for (const item of items) {
    if (!isWritable(item)) continue
    if (seen.has(item.name)) repeated.add(item.name)
    seen.add(item.name)
  }
  return [...repeated]
}

function entryLines(items: readonly EnvItem[]): string[] {
  const lines: string[] = []
  for (const item of items) {
    const line = entryLine(item)
    if (readsBackAs(line, item)) lines.push(line)
  }
  return lines
}

function categoryHeader(category: string): string[] {
  return ['#', `# ${category.replace(/\r\n|\r|\n/g, ' ')}`, '#']
}

function byPosition<T extends { position: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => a.position - b.position)
}

/**
 * Writes items as .env lines joined by LF, with no final LF. With category names, only the
 * category lists and the uncategorized list are written, each category under a header.
 * Never fails: the items of `unwritableEnvItems` are left out.
 */
export function serializeEnv(
  items: readonly EnvItem[],
  categoryNames: readonly string[] = [],
  itemsOfCategory: (category: string) => readonly EnvItem[] = () => [],
  uncategorizedItems: readonly EnvItem[] = [],
): string {
  if (categoryNames.length === 0) return entryLines(byPosition(items)).join('\n')
  const lines: string[] = []
  for (const category of categoryNames) {
    const categoryLines = entryLines(itemsOfCategory(category))
    if (categoryLines.length === 0) continue
    if (lines.length > 0) lines.push('')
    lines.push(...categoryHeader(category), ...categoryLines)
  }
  const uncategorizedLines = entryLines(uncategorizedItems)
  if (uncategorizedLines.length > 0) {
    if (lines.length > 0) lines.push('', ...categoryHeader('Uncategorized'))
    lines.push(...uncategorizedLines)
  }
  return lines.join('\n')
}

/** The whole content of a linked .env file: categories in order of first appearance, then a final LF. */
export function envFileText(items: readonly EnvItem[]): string {
  const sorted = byPosition(items)
  const categories = [
    ...new Set(sorted.map((item) => item.category).filter((category): category is string => !!category)),
  ]
  const text = serializeEnv(
    sorted,
    categories,
    (category) => sorted.filter((item) => item.category === category),
    sorted.filter((item) => !item.category),
  )
  return `${text}\n`
}

const checksumOfLines = async (entries: readonly EnvEntry[]) =>
  bytesToHex(await sha256(utf8Encoder.encode(entries.map((entry) => `${entry.name}=${entry.value}`).join('\n'))))

/** SHA-256 (lowercase hex) of the plain "name=value" lines in position order. */
export async function computeChecksum(items: readonly Pick<EnvItem, 'name' | 'value' | 'position'>[]): Promise<string> {
  return checksumOfLines(byPosition(items))
}

/** Depends only on the entries read, so formatting-only edits leave it unchanged; they are in position order as read. */
export async function computeLocalFileChecksum(text: string): Promise<string> {
  return checksumOfLines(parseEnv(text))
}
