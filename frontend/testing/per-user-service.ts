// An in-memory service behind the service classes, answering each call as the acting user sees it:
// every sealed copy it hands out is the acting user's own, and it refuses what that user may not see.
import { ApiError } from '@/api/api-error'
import { CryptoService, type KeyPair } from '@/crypto/crypto-service'

interface FakeUser {
  id: string
  name: string
  email: string
  keys: KeyPair
}

interface OrganizationMembership {
  role: string
  encryptedOrganizationKey?: string
}

interface FakeOrganization {
  id: string
  name: string
  members: Map<string, OrganizationMembership>
}

interface FakeTeam {
  id: string
  organizationId: string
  name: string
  encryptedKey: string
  members: Map<string, { role: string; encryptedTeamKey: string }>
}

interface FakeProject {
  id: string
  name: string
  organizationId: string
  teamId: string
  projectKeys: Map<string, string>
  config: Array<Record<string, unknown>>
  /** Changes at every save, as the real checksum changes with the list. */
  configChecksum: string
}

export class ForbiddenError extends Error {
  readonly status = 403
  constructor() {
    super('Forbidden')
  }
}

const ORGANIZATION_KEY_ROLES = ['owner', 'admin']

export class PerUserService {
  actingAs = ''
  readonly users = new Map<string, FakeUser>()
  readonly organizations = new Map<string, FakeOrganization>()
  readonly teams = new Map<string, FakeTeam>()
  readonly projects = new Map<string, FakeProject>()
  /** Every changing call with its body, in order. */
  readonly sent: Array<{ call: string; body: unknown }> = []
  private sequence = 0

  reset(): void {
    this.actingAs = ''
    this.users.clear()
    this.organizations.clear()
    this.teams.clear()
    this.projects.clear()
    this.sent.length = 0
    this.sequence = 0
  }

  addUser(name: string): FakeUser {
    const user = { id: `user-${name}`, name, email: `${name}@example.test`, keys: CryptoService.generateKeyPair() }
    this.users.set(user.id, user)
    return user
  }

  private nextId(kind: string): string {
    this.sequence += 1
    return `${kind}-${this.sequence}`
  }

  private record(call: string, body: unknown): void {
    this.sent.push({ call, body: structuredClone(body) })
  }

  private membership(organizationId: string): OrganizationMembership {
    const member = this.organizations.get(organizationId)?.members.get(this.actingAs)
    if (!member) throw new ForbiddenError()
    return member
  }

  private requireKeyHolder(organizationId: string): void {
    if (!ORGANIZATION_KEY_ROLES.includes(this.membership(organizationId).role)) throw new ForbiddenError()
  }

  private teamRecord(team: FakeTeam) {
    return {
      id: team.id,
      name: team.name,
      projectCount: [...this.projects.values()].filter((project) => project.projectKeys.has(team.id)).length,
      memberCount: team.members.size,
      users: [...team.members.keys()].map((id) => ({ id, name: this.users.get(id)?.name ?? id })),
      encryptedKey: team.encryptedKey,
      userEncryptedKey: team.members.get(this.actingAs)?.encryptedTeamKey,
    }
  }

  private canSee(project: FakeProject): boolean {
    const role = this.organizations.get(project.organizationId)?.members.get(this.actingAs)?.role
    if (role && ORGANIZATION_KEY_ROLES.includes(role)) return true
    return [...project.projectKeys.keys()].some((teamId) => this.teams.get(teamId)?.members.has(this.actingAs))
  }

  private visibleProject(projectId: string): FakeProject {
    const project = this.projects.get(projectId)
    if (!project || !this.canSee(project)) throw new ForbiddenError()
    return project
  }

  readonly organizationService = {
    getOrganizations: async () =>
      [...this.organizations.values()]
        .filter((organization) => organization.members.has(this.actingAs))
        .map((organization) => ({
          id: organization.id,
          name: organization.name,
          role: this.membership(organization.id).role,
          projectCount: [...this.projects.values()].filter((p) => p.organizationId === organization.id).length,
          memberCount: organization.members.size,
        })),
    getOrganization: async (organizationId: string) => {
      const member = this.membership(organizationId)
      const organization = this.organizations.get(organizationId)!
      return {
        id: organization.id,
        name: organization.name,
        role: member.role,
        encryptedOrganizationKey: member.encryptedOrganizationKey,
      }
    },
    createOrganization: async (body: {
      name: string
      encryptedOrganizationKey: string
      generalTeamEncryptedKey: string
      generalTeamUserEncryptedKey: string
    }) => {
      this.record('createOrganization', body)
      const organization: FakeOrganization = { id: this.nextId('org'), name: body.name, members: new Map() }
      organization.members.set(this.actingAs, { role: 'owner', encryptedOrganizationKey: body.encryptedOrganizationKey })
      this.organizations.set(organization.id, organization)
      const team: FakeTeam = {
        id: this.nextId('team'),
        organizationId: organization.id,
        name: 'General',
        encryptedKey: body.generalTeamEncryptedKey,
        members: new Map([[this.actingAs, { role: 'owner', encryptedTeamKey: body.generalTeamUserEncryptedKey }]]),
      }
      this.teams.set(team.id, team)
      return { id: organization.id, name: organization.name, role: 'member', projectCount: 7, memberCount: 7 }
    },
    getOrganizationUsers: async (organizationId: string) => {
      this.membership(organizationId)
      return [...this.organizations.get(organizationId)!.members].map(([id, member]) => {
        const user = this.users.get(id)!
        return { id, name: user.name, email: user.email, role: member.role, publicKey: user.keys.publicKey }
      })
    },
    addOrganizationMember: async (
      organizationId: string,
      body: { userId: string; role: string; encryptedOrganizationKey?: string },
    ) => {
      this.record('addOrganizationMember', body)
      this.requireKeyHolder(organizationId)
      const { userId, ...membership } = body
      this.organizations.get(organizationId)!.members.set(userId, membership)
      return {}
    },
    updateOrganizationMember: async (
      organizationId: string,
      userId: string,
      body: { role: string; encryptedOrganizationKey?: string },
    ) => {
      this.record('updateOrganizationMember', body)
      this.requireKeyHolder(organizationId)
      const member = this.organizations.get(organizationId)!.members.get(userId)!
      member.role = body.role
      if (body.encryptedOrganizationKey) member.encryptedOrganizationKey = body.encryptedOrganizationKey
      return {}
    },
  }

  readonly teamService = {
    getTeams: async (organizationId: string) => {
      this.membership(organizationId)
      return [...this.teams.values()].filter((team) => team.organizationId === organizationId).map((team) => this.teamRecord(team))
    },
    createTeam: async (body: { name: string; organizationId: string; encryptedKey: string; userEncryptedKey: string }) => {
      this.record('createTeam', body)
      this.requireKeyHolder(body.organizationId)
      const team: FakeTeam = {
        id: this.nextId('team'),
        organizationId: body.organizationId,
        name: body.name,
        encryptedKey: body.encryptedKey,
        members: new Map([[this.actingAs, { role: 'owner', encryptedTeamKey: body.userEncryptedKey }]]),
      }
      this.teams.set(team.id, team)
      return this.teamRecord(team)
    },
    addTeamMember: async (teamId: string, body: { userId: string; encryptedTeamKey: string; role: string }) => {
      this.record('addTeamMember', body)
      const team = this.teams.get(teamId)!
      this.requireKeyHolder(team.organizationId)
      team.members.set(body.userId, { role: body.role, encryptedTeamKey: body.encryptedTeamKey })
      return {}
    },
  }

  readonly projectService = {
    getProjects: async () =>
      [...this.projects.values()]
        .filter((project) => this.canSee(project))
        .map((project) => ({
          id: project.id,
          name: project.name,
          organizationId: project.organizationId,
          organizationName: this.organizations.get(project.organizationId)!.name,
          teamName: this.teams.get(project.teamId)!.name,
          updatedAt: '2026-01-01T00:00:00Z',
        })),
    getProject: async (projectId: string) => {
      const project = this.visibleProject(projectId)
      // The copy for the caller's own team when there is one, else the owning team's.
      const teamId =
        [...project.projectKeys.keys()].find((id) => this.teams.get(id)?.members.has(this.actingAs)) ?? project.teamId
      return {
        id: project.id,
        name: project.name,
        organizationId: project.organizationId,
        teamId,
        encryptedTeamKey: this.teams.get(teamId)!.members.get(this.actingAs)?.encryptedTeamKey,
        encryptedProjectKey: project.projectKeys.get(teamId)!,
        configChecksum: project.configChecksum,
        canEdit: true,
      }
    },
    createProject: async (body: { name: string; organizationId: string; teamId: string; encryptedKey: string }) => {
      this.record('createProject', body)
      this.membership(body.organizationId)
      const project: FakeProject = {
        id: this.nextId('project'),
        name: body.name,
        organizationId: body.organizationId,
        teamId: body.teamId,
        projectKeys: new Map([[body.teamId, body.encryptedKey]]),
        config: [],
        configChecksum: 'list-0',
      }
      this.projects.set(project.id, project)
      return { id: project.id, name: project.name }
    },
    getConfig: async (projectId: string) => structuredClone(this.visibleProject(projectId).config),
    syncConfig: async (projectId: string, items: Array<Record<string, unknown>>, expectedChecksum?: string) => {
      this.record('syncConfig', expectedChecksum === undefined ? { items } : { items, expectedChecksum })
      const project = this.visibleProject(projectId)
      if (expectedChecksum !== undefined && expectedChecksum !== project.configChecksum) {
        throw new ApiError('The configuration was changed since it was read', 409)
      }
      project.config = structuredClone(items)
      project.configChecksum = `list-${this.nextId('save')}`
      return {}
    },
  }
}

export const perUserService = new PerUserService()
