// A signed-in owner of one organization with one project, set up through the per-user service's own calls.
import { MasterKeyService } from '@/crypto/master-key-service'
import { perUserService } from './per-user-service'

/** Makes the user the acting one, with their master identity in memory. */
export function signInAs(name: string) {
  const user = perUserService.users.get(`user-${name}`) ?? perUserService.addUser(name)
  perUserService.actingAs = user.id
  MasterKeyService.setMasterKey(user.keys.privateKey)
  return user
}

/** A fresh service where `owner` owns an organization whose general team holds one project; gives its id. */
export async function ownerWithProject(owner: string, projectName = 'api'): Promise<string> {
  perUserService.reset()
  signInAs(owner)
  const organization = await perUserService.organizationService.createOrganization({
    name: 'Acme',
    encryptedOrganizationKey: 'sealed-organization-key',
    generalTeamEncryptedKey: 'encrypted-team-key',
    generalTeamUserEncryptedKey: 'sealed-team-key',
  })
  const team = [...perUserService.teams.values()].find((candidate) => candidate.organizationId === organization.id)!
  const project = await perUserService.projectService.createProject({
    name: projectName,
    organizationId: organization.id,
    teamId: team.id,
    encryptedKey: 'encrypted-project-key',
  })
  return project.id
}
