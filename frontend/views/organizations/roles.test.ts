import { expect, it } from 'vitest'
import { canEditOrganization } from './roles'

it.each([
  ['owner', true],
  ['Owner', true],
  ['admin', true],
  ['Admin', false],
  ['member', false],
  [undefined, false],
])('role %s may edit: %s', (role, editable) => {
  expect(canEditOrganization(role)).toBe(editable)
})
