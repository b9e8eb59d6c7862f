import { describe, expect, it } from 'vitest'
import { mergeClassNames } from './merge-class-names'

describe('mergeClassNames', () => {
  it.each([
    [['px-4 py-2', 'px-2'], 'py-2 px-2'],
    [['bg-primary text-sm', { 'text-lg': true, hidden: false }], 'bg-primary text-lg'],
    [['h-9', undefined, null, ['rounded-md', 'rounded-full']], 'h-9 rounded-full'],
  ])('%j -> %s', (inputs, expected) => {
    expect(mergeClassNames(...inputs)).toBe(expected)
  })
})
