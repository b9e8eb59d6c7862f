import { describe, expect, it } from 'vitest'
import { serviceAccountKeySchema } from './service-account-key'

const key = {
  type: 'service_account',
  project_id: 'demo',
  private_key_id: 'k1',
  private_key: '-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n',
  client_email: 'sync@demo.iam.gserviceaccount.com',
  client_id: '1',
  auth_uri: 'https://accounts.google.com/o/oauth2/auth',
  token_uri: 'https://oauth2.googleapis.com/token',
}

function issues(value: unknown) {
  const result = serviceAccountKeySchema.safeParse(value)
  return result.success ? [] : result.error.issues.map((issue) => `${issue.path.join('.')}: ${issue.message}`)
}

describe('serviceAccountKeySchema', () => {
  it.each([
    ['the required members only', key],
    [
      'the optional members and extra ones',
      { ...key, universe_domain: 'googleapis.com', client_x509_cert_url: ' x:y ', extra: 1 },
    ],
    ["an e-mail local part with _'+-. inside", { ...key, client_email: "a.b_c'd+e-f@x.io" }],
  ])('passes %s', (_, value) => {
    expect(issues(value)).toEqual([])
  })

  it.each([
    ['another type', { ...key, type: 'authorized_user' }, ['type: Invalid input']],
    [
      'no private key and no token URI, in table order',
      { ...key, private_key: undefined, token_uri: undefined },
      ['private_key: Invalid input', 'token_uri: Invalid input'],
    ],
    ['two dots in a row in the e-mail', { ...key, client_email: 'a..b@x.io' }, ['client_email: Invalid input']],
    ['an e-mail local part ending in a dot', { ...key, client_email: 'ab.@x.io' }, ['client_email: Invalid input']],
    ['an e-mail local part starting with a dot', { ...key, client_email: '.ab@x.io' }, ['client_email: Invalid input']],
    ['a one-letter last domain label', { ...key, client_email: 'ab@x.i' }, ['client_email: Invalid input']],
    ['a relative URL', { ...key, auth_uri: '/o/oauth2/auth' }, ['auth_uri: Invalid input']],
    [
      'an optional URL that is not one',
      { ...key, auth_provider_x509_cert_url: 'nope' },
      ['auth_provider_x509_cert_url: Invalid input'],
    ],
    ['a number where text belongs', { ...key, client_id: 1 }, ['client_id: Invalid input']],
    ['a value that is no object', ['service_account'], [': Invalid input']],
  ])('fails %s', (_, value, expected) => {
    expect(issues(value)).toEqual(expected)
  })
})
