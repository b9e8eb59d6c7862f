// Saving 1,000 items as the editor does (renumber every position, encrypt every value, one PUT of the
// whole list to the real stand-in service) against encrypting the same list and sending one PUT of it.
import { afterAll, bench, describe } from 'vitest'
import { encryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { GoogleStandIn } from '@/testing/google-stand-in'
import { editorList } from '@/testing/editor-list'

const COUNT = 1000
const service = await GoogleStandIn.start()
afterAll(() => service.stop())

async function call(method: string, path: string, token: string, body?: unknown) {
  const answer = await fetch(`${service.baseUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`)
  return answer.json()
}

// A signed-in user with one project; the service never opens the keys, so any key texts do.
const page = await (
  await fetch(`${service.baseUrl}/auth/login`, {
    method: 'POST',
    body: new URLSearchParams({ app: 'kovra', name: 'Bench', email: 'bench@example.test' }),
  })
).text()
const code = /<code id="linking-code">([^<]+)<\/code>/.exec(page)![1]
const { accessToken } = await (
  await fetch(`${service.baseUrl}/auth/exchange`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code }),
  })
).json()
const keyText = CryptoService.generateAesKey()
const organization = await call('POST', '/organizations', accessToken, {
  name: 'Bench',
  encryptedOrganizationKey: keyText,
  generalTeamEncryptedKey: keyText,
  generalTeamUserEncryptedKey: keyText,
})
const [team] = await call('GET', `/teams?organizationId=${organization.id}`, accessToken)
await call('POST', '/projects', accessToken, {
  name: 'bench',
  organizationId: organization.id,
  teamId: team.id,
  encryptedKey: keyText,
})
const [project] = await call('GET', '/projects', accessToken)
const path = `/projects/${project.id}/config`

const key = CryptoService.generateAesKey()
// Loaded positions with gaps and two categories, so renumbering has work to do.
const { working, recalculatePositions } = editorList(
  Array.from({ length: COUNT }, (_, i) => ({
    id: crypto.randomUUID(),
    projectId: project.id,
    name: `NAME_${i}`,
    value: `postgres://user:secret-${i}@db.internal:5432/app`,
    sensitive: i % 2 === 0,
    position: i * 3,
    ...(i % 3 === 0 && { category: i % 2 ? 'Database' : 'Payments' }),
  })),
)

const OPTIONS = { time: 5000, warmupTime: 500 }

describe(`save ${COUNT} items to the stand-in`, () => {
  bench(
    "renumber + encrypt + PUT (the editor's save)",
    async () => {
      recalculatePositions()
      await call('PUT', path, accessToken, { items: await encryptConfigItems(key, working.value) })
    },
    OPTIONS,
  )

  bench(
    'encrypt + PUT of the same list',
    async () => {
      await call('PUT', path, accessToken, { items: await encryptConfigItems(key, working.value) })
    },
    OPTIONS,
  )
})
