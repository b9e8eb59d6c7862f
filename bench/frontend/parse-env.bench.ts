// Reading a 1 MB .env text against a single pass of the usual one-regex .env reader over the same text.
import { bench, describe } from 'vitest'
import { parseEnv } from '@/sync/env-format'

const lines: string[] = []
for (let i = 0; lines.join('\n').length < 1_000_000; i++) {
  lines.push(
    `# group ${i}`,
    `export NAME_${i}=plain-value-${i}`,
    `QUOTED_${i}="with spaces and \\n escapes ${i}"  # note`,
    `SINGLE_${i}='single ${i}'`,
    `URL_${i}=https://example.com/path?x=${i}&y=2`,
    '',
  )
}
const text = lines.join('\n')

const LINE =
  /(?:^|^)\s*(?:export\s+)?([\w.-]+)(?:\s*=\s*?|:\s+?)(\s*'(?:\\'|[^'])*'|\s*"(?:\\"|[^"])*"|\s*`(?:\\`|[^`])*`|[^#\r\n]+)?\s*(?:#.*)?(?:$|$)/gm

const OPTIONS = { time: 4000, warmupTime: 500 }

describe(`read a ${(text.length / 1e6).toFixed(2)} MB .env text`, () => {
  bench(
    'parseEnv',
    () => {
      parseEnv(text)
    },
    OPTIONS,
  )

  bench(
    'one-regex reader',
    () => {
      const out: Record<string, string> = {}
      for (const match of text.replace(/\r\n?/g, '\n').matchAll(LINE)) out[match[1]!] = (match[2] ?? '').trim()
    },
    OPTIONS,
  )
})
