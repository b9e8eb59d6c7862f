import { describe, expect, it } from 'vitest'
import {
  computeChecksum,
  computeLocalFileChecksum,
  envFileText,
  type EnvItem,
  parseEnv,
  quoteEnvValue,
  repeatedEnvNames,
  serializeEnv,
  unwritableEnvItems,
} from './env-format'

const entries = (record: Record<string, string>) => Object.entries(record).map(([name, value]) => ({ name, value }))
const item = (name: string, value: string, position: number, category?: string | null): EnvItem => ({
  name,
  value,
  position,
  category,
})

describe('parseEnv', () => {
  it.each<[string, string, [string, string][]]>([
    ['empty text', '', []],
    ['comments and blank lines only', '# a\n\n   # b=c\n\n', []],
    ['a name and "=" only', 'A=', [['A', '']]],
    ['a value, whitespace and a comment', 'A=value   # note', [['A', 'value']]],
    ['a number sign inside an unquoted value', 'A=abc#def', [['A', 'abc']]],
    ['export and whitespace', 'export  A=1', [['A', '1']]],
    ['"export" as the name itself', 'export = 1', [['export', '1']]],
    ['a line starting with the number sign', '#A=1\n# B=2', []],
    ['a colon and a space', 'A: 1', [['A', '1']]],
    ['a colon directly followed by a value', 'A:1', []],
    ['a colon after whitespace', 'A : 1', []],
    ['a colon at the end of a line takes the next line', 'A:\nB=2', [['A', 'B=2']]],
    [
      '"=" at the end of a line, then another entry',
      'A=\nB=2',
      [
        ['A', ''],
        ['B', '2'],
      ],
    ],
    [
      '"=" at the end of a line, then a double-quoted text',
      'A=\n"x y"\nB=2',
      [
        ['A', 'x y'],
        ['B', '2'],
      ],
    ],
    [
      'the same name three times',
      'A=1\nB=2\nA=3\nA=4',
      [
        ['A', '4'],
        ['B', '2'],
      ],
    ],
    [
      'a double-quoted value over several lines',
      'A="one\ntwo"\nB=3',
      [
        ['A', 'one\ntwo'],
        ['B', '3'],
      ],
    ],
    [
      'CR LF line ends',
      'A="one\r\ntwo"\r\nB=3\rC=4',
      [
        ['A', 'one\ntwo'],
        ['B', '3'],
        ['C', '4'],
      ],
    ],
    ['backslash n in single quotes', "A='a\\nb'", [['A', 'a\\nb']]],
    ['backslash pairs in double quotes', 'A="a\\nb\\rc\\\\d\\"e\\tf"', [['A', 'a\nb\rc\\d"e\\tf']]],
    ['backslash last in double quotes', 'A="a\\\\"', [['A', 'a\\']]],
    ['back quotes keep their content', 'A=`a "b" \\n`', [['A', 'a "b" \\n']]],
    ['a double-quoted text followed by more text', 'A="x" y', [['A', '"x" y']]],
    ['a quoted text with a comment after it', 'A="x # y"  # z', [['A', 'x # y']]],
    [
      'an unclosed quote reads unquoted',
      'A="abc\nB=2',
      [
        ['A', '"abc'],
        ['B', '2'],
      ],
    ],
    ['a single quote escaped by a backslash does not close', "A='a\\'b'", [['A', "a\\'b"]]],
    ['leading whitespace and blank lines before a name', '\n\n   A = 1 ', [['A', '1']]],
    ['a name with other characters', 'A$B=1\nC=2', [['C', '2']]],
    ['a line without a separator', 'JUST_A_NAME\nC=2', [['C', '2']]],
    [
      'index names first, ascending',
      'B=1\n10=a\n2=b\n02=c\n4294967295=d',
      [
        ['2', 'b'],
        ['10', 'a'],
        ['B', '1'],
        ['02', 'c'],
        ['4294967295', 'd'],
      ],
    ],
    ['no-break space as whitespace', 'A=\u00a0x\u00a0', [['A', 'x']]],
  ])('%s', (_, text, expected) => {
    expect(parseEnv(text)).toEqual(expected.map(([name, value]) => ({ name, value })))
  })
})

describe('quoteEnvValue', () => {
  it.each([
    ['', ''],
    ['plain', 'plain'],
    ['a=b:c/d%e+f,g.h', 'a=b:c/d%e+f,g.h'],
    ['two words', '"two words"'],
    ['$HOME', '"$HOME"'],
    ['say "hi"\\\n\r', '"say \\"hi\\"\\\\\\n\\r"'],
    ['tab\there', '"tab\there"'],
  ])('%j -> %j', (value, written) => {
    expect(quoteEnvValue(value)).toBe(written)
  })
})

describe('write then read', () => {
  const hostileValues = [
    '',
    '  padded  ',
    'say "hi"',
    "it's",
    'back\\',
    '\\',
    'a # not a comment',
    '#',
    'a\\nb',
    'line1\nline2',
    'cr\rlf\r\n',
    '"',
    '"quoted"',
    "'single'",
    '`tick`',
    'x=y:z',
    '\u00a0nbsp\u2028',
    'ünïcødé ✓',
    '=',
    ': ',
  ]

  it('reads back every value under every kind of name', () => {
    const names = ['A', 'lower', 'with.dot', 'with-hyphen', '_under', '9LIVES', 'export', 'x']
    for (const name of names) {
      hostileValues.forEach((value) => {
        const text = serializeEnv([item(name, value, 0)])
        expect(parseEnv(text), `${name} = ${JSON.stringify(value)}`).toEqual([{ name, value }])
      })
    }
  })

  it('reads back a random item list written as a file, with categories', () => {
    // A fixed-seed generator keeps a failing list reproducible.
    let state = 0x9e3779b9
    const random = () => (state = (Math.imul(state ^ (state >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) >>> 0) / 2 ** 32
    const alphabet = 'ABCxyz019_.-'
    const randomName = (i: number) =>
      `N${i}` + Array.from({ length: i % 4 }, () => alphabet[Math.floor(random() * alphabet.length)]).join('')
    for (let round = 0; round < 25; round++) {
      const items = Array.from({ length: 12 }, (_, i) =>
        item(
          randomName(i),
          hostileValues[Math.floor(random() * hostileValues.length)]!,
          Math.floor(random() * 5),
          [null, '', 'db', 'api\nB=planted'][i % 4],
        ),
      )
      const read = parseEnv(envFileText(items))
      expect(new Map(read.map((e) => [e.name, e.value]))).toEqual(new Map(items.map((i) => [i.name, i.value])))
    }
  })
})

describe('serializeEnv', () => {
  const items = [item('B', '2', 1), item('A', '1', 0), item('C', '3', 1)]

  it('writes the items by position, ties in given order, no final LF', () => {
    expect(serializeEnv(items)).toBe('A=1\nB=2\nC=3')
    expect(serializeEnv([])).toBe('')
  })

  it('writes category blocks, skips empty ones and puts uncategorized items last', () => {
    const lists: Record<string, EnvItem[]> = { db: [item('DB', 'x', 0)], empty: [], api: [item('API', 'y', 1)] }
    expect(serializeEnv(items, ['db', 'empty', 'api'], (c) => lists[c]!, [item('Z', 'z', 2)])).toBe(
      '#\n# db\n#\nDB=x\n\n#\n# api\n#\nAPI=y\n\n#\n# Uncategorized\n#\nZ=z',
    )
  })

  it('writes uncategorized items bare when no category holds items', () => {
    expect(serializeEnv(items, ['empty'], () => [], [item('Z', 'z', 2)])).toBe('Z=z')
  })

  // Whatever would not come back exactly through the reader is left out; nothing else is touched.
  it.each<[string, string, string, boolean]>([
    ['the name alphabet', 'A.b-9_', 'v', true],
    ['an index name', '42', 'v', true],
    ['the word export alone', 'export', 'v', true],
    ['a blank inside', 'MY KEY', 'v', false],
    ['letters outside ASCII', 'ünïcode', 'v', false],
    ['blanks only', '   ', 'v', false],
    ['the empty name', '', 'v', false],
    ['a line break', 'A\nB', 'v', false],
    ['a carriage return', 'X\rY=1', 'v', false],
    ['an equals sign', 'A=B', 'v', false],
    ['a leading number sign', '#A', 'v', false],
    ['a number sign inside', 'A#B', 'v', false],
    ['a leading quote', '"Q', 'v', false],
    ['a leading back quote', '`Q', 'v', false],
    ['an export prefix', 'export X', 'v', false],
    ['a leading blank', ' LEAD', 'v', false],
    ['a colon and a blank', 'A: B', 'v', false],
    ['a trailing colon', 'A:', 'v', false],
    ['a lone surrogate in the value', 'A', 'broken \ud800', false],
    ['a lone surrogate in the name', 'A\udc00', 'v', false],
    ['a leading byte-order mark', '\ufeffA', 'v', false],
    ['a byte-order mark inside the value', 'A', 'x\ufeffy', true],
    ['a character beyond the first plane', 'A', 'smile \u{1f600}', true],
  ])('%s (%j = %j) is written: %s', (_class, name, value, written) => {
    const odd = item(name, value, 1, 'db')
    const list = [item('BEFORE', '', 0, 'db'), odd, item('AFTER', 'w', 2)]
    expect(unwritableEnvItems(list)).toEqual(written ? [] : [odd])
    const expected = written
      ? [
          { name, value },
          { name: 'BEFORE', value: '' },
          { name: 'AFTER', value: 'w' },
        ]
      : entries({ BEFORE: '', AFTER: 'w' })
    const byName = (read: { name: string }[]) => [...read].sort((a, b) => a.name.localeCompare(b.name))
    const text = serializeEnv(list, ['db'], (c) => list.filter((i) => i.category === c), [list[2]!])
    expect(byName(parseEnv(text))).toEqual(byName(expected))
    expect(byName(parseEnv(envFileText(list)))).toEqual(byName(expected))
  })

  it('writes every item of a repeated name and names it, as only the last reads back', () => {
    const list = [
      item('DUP', 'first', 0),
      item('A', '1', 1),
      item('DUP', 'second', 2),
      item('BAD NAME', 'x', 3),
      item('BAD NAME', 'y', 4),
    ]
    expect(serializeEnv(list)).toBe('DUP=first\nA=1\nDUP=second')
    expect(repeatedEnvNames(list)).toEqual(['DUP'])
    expect(parseEnv(serializeEnv(list))).toEqual(entries({ DUP: 'second', A: '1' }))
  })

  it('writes no block for a category whose only item is left out', () => {
    const list = [item('A=B', 'v', 0, 'db'), item('Z', 'z', 1)]
    expect(serializeEnv(list, ['db'], () => [list[0]!], [list[1]!])).toBe('Z=z')
  })

  it('keeps a category name with a line break on its header line', () => {
    const planted = 'db\nINJECTED=1\r\nMORE=2'
    const text = serializeEnv([], [planted], () => [item('A', '1', 0)])
    expect(text).toBe('#\n# db INJECTED=1 MORE=2\n#\nA=1')
    expect(parseEnv(text)).toEqual(entries({ A: '1' }))
  })
})

describe('envFileText', () => {
  it('groups by category in order of first appearance and ends with LF', () => {
    const text = envFileText([
      item('D', '4', 3, 'db'),
      item('A', '1', 0),
      item('B', '2', 1, 'db'),
      item('C', '3', 2, 'api'),
    ])
    expect(text).toBe('#\n# db\n#\nB=2\nD=4\n\n#\n# api\n#\nC=3\n\n#\n# Uncategorized\n#\nA=1\n')
  })

  it('is one LF for no items', async () => {
    expect(envFileText([])).toBe('\n')
    expect(await computeLocalFileChecksum('\n')).toBe(await computeChecksum([]))
  })
})

describe('checksums', () => {
  it('is SHA-256 of the plain lines in position order', async () => {
    expect(await computeChecksum([])).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855')
    const lines = [item('B', 'x y', 1), item('A', '1', 0)]
    expect(await computeChecksum(lines)).toBe(await sha256Hex('A=1\nB=x y'))
    expect(await computeChecksum([item('A', '1', 5), item('B', 'x y', 6)])).toBe(await computeChecksum(lines))
  })

  it('ignores formatting-only edits of the file', async () => {
    const plain = 'A=1\nB=x y\nC=say "hi"'
    const reformatted = '# header\r\n\r\nexport A="1"   # one\r\nB = \'x y\'\r\n\r\nC: "say \\"hi\\""\r\n'
    expect(await computeLocalFileChecksum(reformatted)).toBe(await computeLocalFileChecksum(plain))
    expect(await computeLocalFileChecksum(plain)).toBe(
      await computeChecksum([item('A', '1', 0), item('B', 'x y', 1), item('C', 'say "hi"', 2)]),
    )
    expect(await computeLocalFileChecksum('A=2\nB=x y\nC=say "hi"')).not.toBe(await computeLocalFileChecksum(plain))
  })
})

async function sha256Hex(text: string) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')
}
