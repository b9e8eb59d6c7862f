// How each key of the chain is made, wrapped and opened. A key under a parent key travels as an
// EncryptedValue of its key text; a key given to a person is sealed to their master public key.
import { CryptoService, type KeyPair } from './crypto-service'
import { MasterKeyService } from './master-key-service'
import type { EncryptedValue, KeyText, SealedKey } from '@/api/records'

export interface NewOrganizationKeys {
  organizationKey: KeyText
  encryptedOrganizationKey: SealedKey
  generalTeamEncryptedKey: EncryptedValue
  generalTeamUserEncryptedKey: SealedKey
}

export interface NewTeamKey {
  teamKey: KeyText
  encryptedKey: EncryptedValue
  userEncryptedKey: SealedKey
}

export async function makeOrganizationKeys(masterPublicKey: KeyText): Promise<NewOrganizationKeys> {
  const organizationKey = CryptoService.generateAesKey()
  const generalTeam = await makeTeamKey(organizationKey, masterPublicKey)
  return {
    organizationKey,
    encryptedOrganizationKey: await CryptoService.encryptKey(masterPublicKey, organizationKey),
    generalTeamEncryptedKey: generalTeam.encryptedKey,
    generalTeamUserEncryptedKey: generalTeam.userEncryptedKey,
  }
}

export async function makeTeamKey(organizationKey: KeyText, masterPublicKey: KeyText): Promise<NewTeamKey> {
  const teamKey = CryptoService.generateAesKey()
  return {
    teamKey,
    encryptedKey: await CryptoService.encryptValue(organizationKey, teamKey),
    userEncryptedKey: await CryptoService.encryptKey(masterPublicKey, teamKey),
  }
}

/** A new project key, wrapped under the key of the team that owns the project. */
export function makeProjectKey(teamKey: KeyText): Promise<EncryptedValue> {
  return CryptoService.encryptValue(teamKey, CryptoService.generateProjectKey())
}

/** The held master identity, read afresh so that a rotation or a sign-out is seen at once. */
export function requireMasterKeyPair(missingText: string): KeyPair {
  const pair = MasterKeyService.getMasterKeyPair()
  if (!pair) throw new Error(missingText)
  return pair
}
