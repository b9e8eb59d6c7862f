// Rotating the master key: a new phrase, every team and organization key sealed anew, the devices' copies.
import type { RotateMasterKeyBody } from '@/api/auth-api'
import type { Device, MyTeamKey } from '@/api/records'
import type { KeyPair } from '@/crypto/crypto-service'
import { failureText } from '@/ui/failure-text'

export interface MasterKeyRotationDeps {
  identity: {
    getMasterKeyPair(): KeyPair | null
    generateRecoveryPhrase(): string
    deriveMasterKey(phrase: string): Promise<string>
    setMasterKey(key: string): void
  }
  crypto: {
    encryptKey(publicKey: string, key: string): Promise<string>
    decryptKey(privateKey: string, sealedKey: string): Promise<string>
    publicKeyOf(masterKey: string): string
  }
  service: {
    getDevices(): Promise<Device[]>
    getMyTeams(): Promise<MyTeamKey[]>
    getOrganizations(): Promise<Array<{ id: string; name: string }>>
    getOrganization(id: string): Promise<{ id: string; name: string; encryptedOrganizationKey?: string | null }>
  }
  /** The session's rotation call: resolves once the service has accepted. */
  rotate(body: RotateMasterKeyBody): Promise<unknown>
  vault: {
    savePendingMasterKey(key: string): Promise<void>
    commitPendingMasterKey(key: string): Promise<void>
  }
  setStatus(text: string): void
}

export interface RotationOutcome {
  phrase: string
  /** Empty when the new key is this device's master key; else why saving it here failed. */
  saveFailure: string
}

interface HeldKey {
  id: string
  name: string
  key: string
}

async function openEach(
  sealed: Array<{ id: string; name: string; sealedKey: string }>,
  privateKey: string,
  open: MasterKeyRotationDeps['crypto']['decryptKey'],
  kind: 'team' | 'organization',
): Promise<HeldKey[]> {
  const opened: HeldKey[] = []
  for (const { id, name, sealedKey } of sealed) {
    try {
      opened.push({ id, name, key: await open(privateKey, sealedKey) })
    } catch (failure) {
      console.error(`Failed to decrypt ${kind} key for ${name}:`, failure)
      throw new Error(`Failed to decrypt ${kind} key for "${name}". Key rotation aborted.`)
    }
  }
  return opened
}

/**
 * Replaces the master identity: every team and organization key the user holds is sealed to the new master public
 * key, the new master key to every approved device, and the service swaps all of it at once. The new key is in the
 * vault (pending) before the request leaves, so an accepted rotation can never lose it.
 */
export async function rotateMasterKey(deps: MasterKeyRotationDeps): Promise<RotationOutcome> {
  const { crypto, service, setStatus } = deps
  const current = deps.identity.getMasterKeyPair()
  if (!current) throw new Error('Master Identity not loaded')

  setStatus('Generating new recovery phrase...')
  const phrase = deps.identity.generateRecoveryPhrase()
  const newKey = await deps.identity.deriveMasterKey(phrase)
  const newPublicKey = crypto.publicKeyOf(newKey)

  setStatus('Fetching devices...')
  const approved = (await service.getDevices()).filter((device) => !!device.encryptedMasterKey)
  if (approved.length === 0) throw new Error('No approved devices found. Cannot rotate keys.')

  setStatus('Fetching team memberships...')
  const memberships = await service.getMyTeams()

  setStatus(`Processing ${memberships.length} team keys...`)
  const teamKeys = await openEach(
    memberships.map((team) => ({ id: team.teamId, name: team.teamName, sealedKey: team.encryptedTeamKey })),
    current.privateKey,
    crypto.decryptKey,
    'team',
  )

  setStatus('Fetching organization keys...')
  const organizations = await Promise.all(
    (await service.getOrganizations()).map((organization) => service.getOrganization(organization.id)),
  )
  const organizationKeys = await openEach(
    organizations.flatMap((organization) =>
      organization.encryptedOrganizationKey
        ? [{ id: organization.id, name: organization.name, sealedKey: organization.encryptedOrganizationKey }]
        : [],
    ),
    current.privateKey,
    crypto.decryptKey,
    'organization',
  )

  setStatus('Re-encrypting team keys...')
  const body: RotateMasterKeyBody = { newPublicKey, identityKeys: {}, teamKeys: {}, organizationKeys: [] }
  for (const team of teamKeys) body.teamKeys[team.id] = await crypto.encryptKey(newPublicKey, team.key)

  setStatus('Re-encrypting organization keys...')
  for (const organization of organizationKeys) {
    body.organizationKeys.push({
      organizationId: organization.id,
      encryptedOrganizationKey: await crypto.encryptKey(newPublicKey, organization.key),
    })
  }

  setStatus('Encrypting keys for devices...')
  for (const device of approved) body.identityKeys[device.id] = await crypto.encryptKey(device.publicKey, newKey)
  await deps.vault.savePendingMasterKey(newKey)

  setStatus('Updating keys on server...')
  await deps.rotate(body)

  deps.identity.setMasterKey(newKey)
  let saveFailure = ''
  try {
    await deps.vault.commitPendingMasterKey(newKey)
  } catch (failure) {
    // The pending copy is still in the vault and is taken up at the next unlock; the phrase is the sure way back.
    saveFailure = failureText(failure)
  }
  setStatus('Key rotation complete! Please save your new recovery phrase.')
  return { phrase, saveFailure }
}
