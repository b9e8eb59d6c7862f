import { describe, expect, it } from 'vitest'
import { formatLinkingCode, isValidLinkingCode } from './linking-code'

describe('linking code field', () => {
  it.each([
    ['typed with blanks and capitals', 'AB12 cd34 EF56 78', 'ab12-cd34-ef56', true],
    ['pasted with letters beyond f and too many digits', 'abcd1234efgh5678', 'abcd-1234-ef56', true],
    ['already formatted', 'abcd-1234-ef56', 'abcd-1234-ef56', true],
    ['eleven digits', '0123456789a', '0123-4567-89a', false],
    ['four digits: no dash yet', 'ABCD', 'abcd', false],
    ['five digits', 'abcde', 'abcd-e', false],
    ['nine digits', '123456789', '1234-5678-9', false],
    ['nothing hexadecimal', 'xyz-!?', '', false],
  ])('%s', (_, typed, shown, valid) => {
    expect(formatLinkingCode(typed)).toBe(shown)
    expect(isValidLinkingCode(formatLinkingCode(typed))).toBe(valid)
  })

  it('accepts a code of either case with surrounding blanks, and nothing else', () => {
    expect(isValidLinkingCode('  ABCD-1234-ef56 ')).toBe(true)
    expect(isValidLinkingCode('abcd-1234-ef5g')).toBe(false)
    expect(isValidLinkingCode('abcd12345ef56')).toBe(false)
  })
})
