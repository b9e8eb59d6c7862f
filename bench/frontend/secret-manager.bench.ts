// Listing 1,000 secrets (10 pages of 100) and importing 100 of them through the "secret-manager" store,
// against the same 111 round trips to the stand-in sent bare: one token POST, 10 list GETs, 100 access GETs.
import { afterAll, bench, describe } from 'vitest'
import { freshStores } from '@/testing/fresh-stores'
import { GoogleStandIn } from '@/testing/google-stand-in'

const SECRETS = 1000
const IMPORTED = 100

const google = await GoogleStandIn.start()
afterAll(() => google.stop())
// The client reads its API base from the build settings, which Vitest takes from the environment.
process.env.VITE_SECRET_MANAGER_API_BASE = google.apiBase
const { useSecretManagerStore } = await import('@/stores/secret-manager-store')
const { importSecrets } = await import('@/views/projects/secret-manager/import-secrets')
const { GoogleSecretManagerClient } = await import('@/google/secret-manager-client')
const { parseServiceAccountKey } = await import('@/google/service-account-key')

const account = await google.serviceAccount('bench-project')
const ids = Array.from({ length: SECRETS }, (_, i) => `secret-${String(i).padStart(4, '0')}`)
for (const id of ids) await google.addSecret('bench-project', id, `value of ${id}`)
const chosen = ids.slice(0, IMPORTED)
const assertion = await GoogleSecretManagerClient.createJWT(parseServiceAccountKey(account.credentials))

let tokenRequests = 0
const realFetch = globalThis.fetch
globalThis.fetch = (input, init) => {
  if (String(input) === google.tokenUri) tokenRequests++
  return realFetch(input, init)
}

async function bareRoundTrips() {
  const answer = await realFetch(google.tokenUri, {
    method: 'POST',
    body: new URLSearchParams({ grant_type: 'urn:ietf:params:oauth:grant-type:jwt-bearer', assertion }),
  })
  const { access_token } = (await answer.json()) as { access_token: string }
  const headers = { Authorization: `Bearer ${access_token}` }
  const base = `${google.apiBase}/v1/projects/bench-project/secrets`
  let pageToken = ''
  do {
    const page = await realFetch(`${base}?pageSize=100${pageToken ? `&pageToken=${pageToken}` : ''}`, { headers })
    pageToken = ((await page.json()) as { nextPageToken?: string }).nextPageToken ?? ''
  } while (pageToken)
  for (const id of chosen) await (await realFetch(`${base}/${id}/versions/latest:access`, { headers })).json()
}

async function throughTheStore() {
  freshStores()
  tokenRequests = 0
  const names = await useSecretManagerStore().listSecrets('bench', account.credentials)
  const { items } = await importSecrets('bench', account.credentials, chosen)
  if (names.length !== SECRETS || items.length !== IMPORTED || tokenRequests !== 1) throw new Error('wrong result')
}

// Both roads warm up together first, so that neither task pays alone for the HTTP client's first runs.
for (let round = 0; round < 10; round++) {
  await bareRoundTrips()
  await throughTheStore()
}

const OPTIONS = { time: 6000, warmupTime: 1000 }

describe(`list ${SECRETS} secrets and import ${IMPORTED}`, () => {
  bench('bare round trips', bareRoundTrips, OPTIONS)
  bench('store: listSecrets + importSecrets', throughTheStore, OPTIONS)
})
