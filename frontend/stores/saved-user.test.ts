import { describe, expect, it } from 'vitest'
import { z } from 'zod/mini'
import { userSchema } from '@/api/records'
import { readSavedUser } from './saved-user'

// The saved user is read at start without the schema library; it must read exactly what the schema would.
const bySchema = (saved: unknown) => z.object({ user: z.nullable(userSchema) }).safeParse(saved).data?.user ?? null

const ANN = { id: 'ann', name: 'Ann', email: 'ann@example.com' }

describe('reading the saved user without the schema library', () => {
  it.each([
    ['a full user', { user: { ...ANN, avatarUrl: 'https://a/p.png', publicKey: 'pk=', masterKeyVersion: 3 } }],
    ['a plain user', { user: ANN }],
    ['unknown fields', { user: { ...ANN, token: 'secret', role: 'owner' } }],
    ['null and missing shown texts', { user: { id: 'ann', name: null } }],
    ['empty optional fields', { user: { ...ANN, avatarUrl: '', publicKey: null, masterKeyVersion: {} } }],
    ['a user of null', { user: null }],
    ['no user member', {}],
    ['no id', { user: { name: 'x' } }],
    ['a numeric id', { user: { ...ANN, id: 7 } }],
    ['a name that is no text', { user: { ...ANN, name: 5 } }],
    ['a public key that is no text', { user: { ...ANN, publicKey: 12 } }],
    ['an array as public key', { user: { ...ANN, publicKey: [] } }],
    ['a fractional key version', { user: { ...ANN, masterKeyVersion: 1.5 } }],
    ['a key version past the safe integers', { user: { ...ANN, masterKeyVersion: 2 ** 53 } }],
    ['a key version as text', { user: { ...ANN, masterKeyVersion: '3' } }],
    ['an array as user', { user: [ANN] }],
    ['an array', [ANN]],
    ['null', null],
    ['a text', 'ann'],
  ])('%s', (_, saved) => {
    expect(readSavedUser(saved)).toStrictEqual(JSON.parse(JSON.stringify(bySchema(saved))))
  })
})
