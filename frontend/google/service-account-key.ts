import { z } from 'zod/mini'

// Every failing member reports the same message; the form names the members by their paths.
const INVALID = { error: 'Invalid input' }

// A local part of letters, digits and _'+-. that neither starts with nor ends in a dot, then dotted
// domain labels and a last label of two or more letters; no two dots in a row anywhere.
const EMAIL = /^(?!\.)(?!.*\.\.)[A-Za-z0-9_'+\-.]*[A-Za-z0-9_+-]@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/

function isAbsoluteUrl(text: string): boolean {
  try {
    new URL(text.trim())
    return true
  } catch {
    return false
  }
}

const text = z.string(INVALID)
const url = z.string(INVALID).check(z.refine(isAbsoluteUrl, INVALID))

/** The members a Google service-account key must hold; other members pass unchecked. */
export const serviceAccountKeySchema = z.looseObject(
  {
    type: z.literal('service_account', INVALID),
    project_id: text,
    private_key_id: text,
    private_key: text,
    client_email: z.string(INVALID).check(z.regex(EMAIL, INVALID)),
    client_id: text,
    auth_uri: url,
    token_uri: url,
    auth_provider_x509_cert_url: z.optional(url),
    client_x509_cert_url: z.optional(url),
    universe_domain: z.optional(text),
  },
  INVALID,
)

export type ServiceAccountKey = z.output<typeof serviceAccountKeySchema>

/** The key as JSON gives it, unchecked: the operations on stored credentials trust what passed the form's test. */
export function parseServiceAccountKey(credentials: string): ServiceAccountKey {
  try {
    return JSON.parse(credentials) as ServiceAccountKey
  } catch {
    // The platform's parse error quotes the text around the fault, which may be the private key.
    throw new SyntaxError('The service account key is not valid JSON')
  }
}
