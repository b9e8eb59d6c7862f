// Service accounts and secrets at the stand-in's Google routes, set up as a Google Cloud owner would.
import { generateKeyPairSync } from 'node:crypto'

import { serviceUrl } from './service.js'

async function admin(route, body) {
  const answer = await fetch(`${serviceUrl}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  if (!answer.ok) throw new Error(`${route} answered ${answer.status}: ${await answer.text()}`)
  return answer.json()
}

/** A key file like Google's, registered with the token endpoint unless `register` is false; returns its JSON text. */
export async function googleServiceAccount(projectId, { register = true } = {}) {
  const { privateKey } = generateKeyPairSync('rsa', {
    modulusLength: 2048,
    privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
    publicKeyEncoding: { type: 'spki', format: 'pem' },
  })
  const key = {
    type: 'service_account',
    project_id: projectId,
    private_key_id: 'e2e-key',
    private_key: privateKey,
    client_email: `kovra-sync@${projectId}.iam.gserviceaccount.com`,
    client_id: '100000000000000000001',
    auth_uri: 'https://accounts.google.com/o/oauth2/auth',
    token_uri: `${serviceUrl}/google/token`,
  }
  if (register) await admin('/admin/google/service-accounts', key)
  return JSON.stringify(key, null, 2)
}

/** Adds a version to a secret (making the secret) and returns the version's number. */
export async function addGoogleSecret(projectId, secretId, value) {
  const { name } = await admin('/admin/google/secrets', { projectId, secretId, value })
  return name.split('/').pop()
}

/** Sets one version of a secret ENABLED, DISABLED or DESTROYED. */
export async function setGoogleVersionState(projectId, secretId, version, state) {
  await admin('/admin/google/secrets/state', { projectId, secretId, version, state })
}
