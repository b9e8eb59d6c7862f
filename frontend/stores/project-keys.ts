// A project's team key and project key opened through the key chain.
import { ref } from 'vue'
import type { ProjectDetail, Team, KeyText, SealedKey } from '@/api/records'
import { failureText } from '@/ui/failure-text'
import { CryptoService } from '@/crypto/crypto-service'
import { requireMasterKeyPair } from '@/crypto/key-chain'
import { useOrganizationStore } from './organization-store'

export type ProjectKeySource = Pick<
  ProjectDetail,
  'teamId' | 'organizationId' | 'encryptedTeamKey' | 'encryptedProjectKey'
>

export interface ProjectKeys {
  teamKey: KeyText
  projectKey: KeyText
}

/** Opens a project's team key and project key; each caller gets its own progress and error state. */
export function useProjectKeys() {
  const organizationStore = useOrganizationStore()
  const isDecrypting = ref(false)
  const decryptionError = ref('')

  async function decryptTeamKey(
    sealedTeamKey: SealedKey | undefined,
    teamId: string | undefined,
    organizationId: string | undefined,
  ): Promise<KeyText> {
    const { privateKey } = requireMasterKeyPair('Master Identity not loaded. Please unlock your vault first.')
    // A sealed copy that fails to open is final: the organization way is only for users without one.
    if (sealedTeamKey) return CryptoService.decryptKey(privateKey, sealedTeamKey)
    if (teamId && organizationId) {
      const organizationKey = await organizationStore.unlockOrganization(organizationId)
      if (!organizationKey)
        throw new Error('Unable to access organization key. You may not have sufficient permissions.')
      const team = (await organizationStore.fetchTeams(organizationId)).find((candidate) => candidate.id === teamId)
      if (!team?.encryptedKey) throw new Error('Team key not found. Unable to decrypt project.')
      return CryptoService.decryptValue(organizationKey, team.encryptedKey)
    }
    throw new Error('Unable to obtain team key for decryption.')
  }

  async function decryptTeamKeyFromTeam(team: Team, organizationId: string): Promise<KeyText> {
    const { privateKey } = requireMasterKeyPair('Master Identity not loaded')
    if (team.userEncryptedKey) return CryptoService.decryptKey(privateKey, team.userEncryptedKey)
    const organizationKey = await organizationStore.unlockOrganization(organizationId)
    if (!organizationKey || !team.encryptedKey) throw new Error('Unable to decrypt team key')
    return CryptoService.decryptValue(organizationKey, team.encryptedKey)
  }

  function decryptProjectKey(teamKey: KeyText, encryptedProjectKey: string): Promise<KeyText> {
    return CryptoService.decryptValue(teamKey, encryptedProjectKey)
  }

  async function decryptProjectKeys(project: ProjectKeySource): Promise<ProjectKeys> {
    isDecrypting.value = true
    decryptionError.value = ''
    try {
      const teamKey = await decryptTeamKey(project.encryptedTeamKey, project.teamId, project.organizationId)
      const projectKey = await decryptProjectKey(teamKey, project.encryptedProjectKey)
      return { teamKey, projectKey }
    } catch (error) {
      console.error('Decryption failed', error)
      decryptionError.value = `Failed to unlock project: ${failureText(error, 'Unknown error')}`
      throw error
    } finally {
      isDecrypting.value = false
    }
  }

  return {
    isDecrypting,
    decryptionError,
    decryptTeamKey,
    decryptTeamKeyFromTeam,
    decryptProjectKey,
    decryptProjectKeys,
  }
}
