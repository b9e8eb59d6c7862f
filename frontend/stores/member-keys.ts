// Keys handed to other members on this machine: each is sealed to the member's master public key.
import type { Team, KeyText, SealedKey } from '@/api/records'
import { CryptoService } from '@/crypto/crypto-service'
import { useOrganizationStore } from './organization-store'

const ORGANIZATION_KEY_HOLDERS: readonly string[] = ['admin', 'owner']

export function holdsOrganizationKey(role: string): boolean {
  return ORGANIZATION_KEY_HOLDERS.includes(role)
}

async function sealOrganizationKey(
  organizationId: string,
  publicKey: KeyText,
  missingText: string,
): Promise<SealedKey> {
  const organizationKey = await useOrganizationStore().unlockOrganization(organizationId)
  if (!organizationKey) throw new Error(missingText)
  return CryptoService.encryptKey(publicKey, organizationKey)
}

/** For a new organization member: owners and admins get the organization key, plain members nothing. */
export async function organizationKeyForNewMember(
  organizationId: string,
  role: string,
  publicKey: KeyText,
): Promise<SealedKey | undefined> {
  if (!holdsOrganizationKey(role)) return undefined
  return sealOrganizationKey(
    organizationId,
    publicKey,
    'Failed to access organization key. You may not have permission.',
  )
}

/** Only a plain member raised to admin or owner is given the key; every other change sends the role alone. */
export async function organizationKeyForRoleChange(
  organizationId: string,
  member: { role: string; publicKey?: string },
  newRole: string,
): Promise<SealedKey | undefined> {
  if (member.role !== 'member' || !holdsOrganizationKey(newRole)) return undefined
  if (!member.publicKey) throw new Error('User has not set up encryption keys')
  return sealOrganizationKey(organizationId, member.publicKey, 'Failed to access organization key')
}

/** The team key is taken from under the organization key, so only its holders can add team members. */
export async function teamKeyForNewMember(
  organizationId: string,
  team: Pick<Team, 'encryptedKey'>,
  publicKey: KeyText | undefined,
): Promise<SealedKey> {
  if (!publicKey) throw new Error('User has no public key')
  const organizationKey = await useOrganizationStore().unlockOrganization(organizationId)
  if (!organizationKey) throw new Error('Failed to unlock organization')
  const teamKey = await CryptoService.decryptValue(organizationKey, team.encryptedKey)
  return CryptoService.encryptKey(publicKey, teamKey)
}
