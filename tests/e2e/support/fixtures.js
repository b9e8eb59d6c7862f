// Set-ups that several specs share, each registered as before and after hooks of the suite that calls it.
import { after, before } from 'node:test'

import { launchInstall, signUpInApp } from './accounts.js'
import { addMemberToOrganizationAndTeam, createOrganizationWithProject } from './organizations.js'
import { startService } from './service.js'

/**
 * The stand-in service and two installs, one per account: the owner creates the organization and its project and
 * adds the member to both, as `role` ("Member" unless given). The answer's `owner` and `member` are those installs
 * once the suite's hooks have begun; hooks the suite adds after this call run after this set-up.
 */
export function twoMembersOfOneProject({ organization, project, owner, member, role }) {
  const installs = {}
  before(async () => {
    installs.service = await startService()
    ;[installs.owner, installs.member] = await Promise.all([launchInstall(), launchInstall()])
    await signUpInApp(installs.owner, owner)
    await signUpInApp(installs.member, member)
    await createOrganizationWithProject(installs.owner.browser, organization, project)
    await addMemberToOrganizationAndTeam(installs.owner.browser, member.email, owner.email, role)
  })
  after(async () => {
    await Promise.all([installs.owner?.close(), installs.member?.close()])
    installs.service?.stop()
  })
  return installs
}
