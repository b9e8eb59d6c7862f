// The "organization" store: organizations, their teams and members, and the organization keys opened.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { OrganizationService } from '@/api/organization-service'
import { ProjectService } from '@/api/project-service'
import { TeamService } from '@/api/team-service'
import type { Organization, OrganizationDetail, Team, KeyText } from '@/api/records'
import { useAuthStore } from './auth-store'
import { useVaultStore } from './vault-store'
import { CryptoService } from '@/crypto/crypto-service'
import { failureText } from '@/ui/failure-text'
import { makeOrganizationKeys, makeProjectKey, makeTeamKey, requireMasterKeyPair } from '@/crypto/key-chain'

const NO_MASTER_IDENTITY = 'Master Identity not loaded'

export const useOrganizationStore = defineStore('organization', () => {
  const organizations = ref<Organization[]>([])
  // Why the last read of the list failed: the list kept from before is not the service's.
  const organizationsError = ref('')
  const currentOrganization = ref<OrganizationDetail | null>(null)
  // Private to the store: organization id -> organization key text. Not reactive and not returned.
  const organizationKeys = new Map<string, KeyText>()

  const auth = useAuthStore()
  const vault = useVaultStore()
  // Secrets are dropped the moment the session ends or the vault leaves the unlocked state.
  watch(
    () => auth.isAuthenticated && vault.status === 'unlocked',
    (usable) => {
      if (!usable) organizationKeys.clear()
    },
    { flush: 'sync' },
  )

  async function fetchOrganizations(): Promise<void> {
    organizationsError.value = ''
    try {
      organizations.value = await OrganizationService.getOrganizations()
    } catch (error) {
      console.error('Failed to fetch organizations', error)
      organizationsError.value = `Failed to load organizations: ${failureText(error)}`
    }
  }

  async function getOrganization(organizationId: string): Promise<OrganizationDetail> {
    try {
      const organization = await OrganizationService.getOrganization(organizationId)
      currentOrganization.value = organization
      return organization
    } catch (error) {
      console.error('Failed to get organization', error)
      throw error
    }
  }

  async function createOrganization(name: string) {
    if (!auth.user) throw new Error('User not authenticated')
    const { publicKey } = requireMasterKeyPair(NO_MASTER_IDENTITY)
    const { organizationKey, ...keys } = await makeOrganizationKeys(publicKey)
    const created = await OrganizationService.createOrganization({ name, ...keys })
    organizations.value.push({ ...created, role: 'owner', projectCount: 0, memberCount: 1 })
    organizationKeys.set(created.id, organizationKey)
    return created
  }

  async function unlockOrganization(organizationId: string): Promise<KeyText | null> {
    const cached = organizationKeys.get(organizationId)
    if (cached) return cached
    // Work on the record fetched for this id, never on currentOrganization read after an await:
    // a concurrent unlock of another organization may have replaced it meanwhile.
    const current = currentOrganization.value
    const organization = current?.id === organizationId ? current : await getOrganization(organizationId)
    if (!organization.encryptedOrganizationKey) return null
    const { privateKey } = requireMasterKeyPair(NO_MASTER_IDENTITY)
    let organizationKey: KeyText
    try {
      organizationKey = await CryptoService.decryptKey(privateKey, organization.encryptedOrganizationKey)
    } catch (error) {
      console.error('Failed to decrypt org key', error)
      throw error
    }
    organizationKeys.set(organizationId, organizationKey)
    return organizationKey
  }

  async function fetchTeams(organizationId: string): Promise<Team[]> {
    return TeamService.getTeams(organizationId)
  }

  async function createTeam(organizationId: string, name: string) {
    const organizationKey = await unlockOrganization(organizationId)
    if (!organizationKey) throw new Error('Cannot create team: Organization Master Key missing or inaccessible.')
    const { publicKey } = requireMasterKeyPair(NO_MASTER_IDENTITY)
    const { encryptedKey, userEncryptedKey } = await makeTeamKey(organizationKey, publicKey)
    return TeamService.createTeam({ name, organizationId, encryptedKey, userEncryptedKey })
  }

  async function createProject(organizationId: string, teamId: string, name: string) {
    const team = (await fetchTeams(organizationId)).find((candidate) => candidate.id === teamId)
    if (!team) throw new Error('Team not found')
    const { privateKey } = requireMasterKeyPair(NO_MASTER_IDENTITY)
    let teamKey: KeyText | null = null
    if (team.userEncryptedKey) {
      try {
        teamKey = await CryptoService.decryptKey(privateKey, team.userEncryptedKey)
      } catch (error) {
        // A copy sealed to a former master key no longer opens; the organization key may still serve.
        console.error('Failed to decrypt team key from userEncryptedKey', error)
      }
    }
    if (!teamKey) {
      const organizationKey = await unlockOrganization(organizationId)
      if (organizationKey && team.encryptedKey) {
        try {
          teamKey = await CryptoService.decryptValue(organizationKey, team.encryptedKey)
        } catch (error) {
          console.error('Failed to decrypt team key from Org Key', error)
        }
      }
    }
    if (!teamKey) {
      throw new Error(
        'Cannot create project: Unable to decrypt Team Key. Ensure you are a member of this team or have organization access.',
      )
    }
    const encryptedKey = await makeProjectKey(teamKey)
    return ProjectService.createProject({ name, organizationId, teamId, encryptedKey })
  }

  return {
    organizations,
    organizationsError,
    currentOrganization,
    fetchOrganizations,
    createOrganization,
    getOrganization,
    unlockOrganization,
    fetchTeams,
    createTeam,
    createProject,
  }
})
