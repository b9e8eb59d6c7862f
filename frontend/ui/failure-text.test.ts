import { describe, expect, it } from 'vitest'
import { ApiError } from '@/api/api-error'
import { deviceSchema } from '@/api/records'
import { UNREADABLE_ANSWER, failureText, failureTextForm } from './failure-text'

const schemaFailure = deviceSchema.safeParse({ id: 'd1', publicKey: null }).error
const thrownSchemaFailure = (() => {
  try {
    deviceSchema.parse({ id: 7 })
  } catch (failure) {
    return failure
  }
})()

describe('failure texts', () => {
  it.each([
    ['an error with a message', new ApiError('Forbidden', 403), 'fallback', 'Forbidden', 'ApiError: Forbidden'],
    ['an error without one', new Error(''), 'fallback', 'fallback', 'Error: '],
    ['an error without one and no fallback', new Error(''), undefined, 'Error: ', 'Error: '],
    [
      'a bridge rejection',
      'No such file or directory (os error 2)',
      'fallback',
      'No such file or directory (os error 2)',
      'No such file or directory (os error 2)',
    ],
    ['a schema refusal', schemaFailure, 'fallback', UNREADABLE_ANSWER, UNREADABLE_ANSWER],
    ['a thrown schema refusal', thrownSchemaFailure, undefined, UNREADABLE_ANSWER, UNREADABLE_ANSWER],
  ])('%s', (_, failure, fallback, text, textForm) => {
    expect(failureText(failure, fallback)).toBe(text)
    expect(failureTextForm(failure)).toBe(textForm)
  })
})
