// An in-memory service behind the service classes, answering each call as the acting user sees it:
// every sealed copy it hands out is the acting user's own, and it refuses what that user may not see.
import { ApiError } from '@/api/api-error'
import { bytesToBase64, CryptoService, type KeyPair } from '@/crypto/crypto-service'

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
  // Filled on first use, so a test may put a project in place with the fields above alone.
  keyVersion?: number
  files?: FakeFile[]
  secretManagers?: Array<{ id: string; name: string; encryptedKey: string; createdAt: string }>
  rotations?: FakeRotation[]
}

interface FakeFile {
  id: string
  name: string
  /** base64 of the encrypted bytes, as the download answer carries them. */
  data: string
  encryptedFek: string
  checksum: string
  mimeType: string
  sizeBytes: number
  uploadedBy: string
}

export interface FakeRotationBody {
  teamEncryptedKeys: Array<{ teamId: string; encryptedProjectKey: string }>
  reEncryptedConfigItems: Array<{ id: string; value: string }>
  reEncryptedFileFEKs?: Array<{ id: string; encryptedFek: string }>
  reEncryptedSecretManagerKeys?: Array<{ id: string; encryptedKey: string }>
}

interface FakeRotation {
  id: string
  status: 'pending' | 'committed' | 'rejected' | 'cancelled' | 'stale'
  initiatorId: string
  newVersion: number
  requiredApprovals: number
  /** What the initiator sent; a test may alter it to play a service that tampers. */
  body: FakeRotationBody
  votes: Array<{ id: string; userId: string; approved: boolean; verifiedDecryption: boolean; comment?: string }>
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

  private isManager(project: FakeProject): boolean {
    const role = this.organizations.get(project.organizationId)?.members.get(this.actingAs)?.role ?? ''
    return ORGANIZATION_KEY_ROLES.includes(role.toLowerCase())
  }

  /** As the service: only the organization's owners and admins manage a project. */
  private managedProject(projectId: string): FakeProject {
    const project = this.visibleProject(projectId)
    if (!this.isManager(project)) throw new ApiError('Only organization owners and admins may manage this project', 403)
    return project
  }

  private markRotationStale(project: FakeProject): void {
    for (const rotation of (project.rotations ??= [])) if (rotation.status === 'pending') rotation.status = 'stale'
  }

  /** As the service: a write that names another key version than the project's is refused. */
  private requireKeyVersion(project: FakeProject, keyVersion: number | undefined): void {
    if (keyVersion !== undefined && keyVersion !== (project.keyVersion ?? 1)) {
      throw new ApiError('The project key was rotated since this was encrypted', 409)
    }
  }

  pendingRotation(projectId: string): FakeRotation | undefined {
    return this.projects.get(projectId)?.rotations?.find((rotation) => rotation.status === 'pending')
  }

  private rotationRecord(rotation: FakeRotation) {
    const name = (id: string) => ({ name: this.users.get(id)?.name ?? 'Unknown' })
    return {
      id: rotation.id,
      newVersion: rotation.newVersion,
      initiator: name(rotation.initiatorId),
      createdAt: '2026-01-01T00:00:00Z',
      expiresAt: '2026-01-08T00:00:00Z',
      approvals: rotation.votes.map((vote) => ({
        id: vote.id,
        approved: vote.approved,
        user: name(vote.userId),
        verifiedDecryption: vote.verifiedDecryption,
      })),
      requiredApprovals: rotation.requiredApprovals,
      encryptedConfigsSnapshot: JSON.stringify(rotation.body.reEncryptedConfigItems),
      teamEncryptedKeys: JSON.stringify(rotation.body.teamEncryptedKeys),
      encryptedFileKeysSnapshot: JSON.stringify(rotation.body.reEncryptedFileFEKs ?? []),
      encryptedSecretManagerKeysSnapshot: JSON.stringify(rotation.body.reEncryptedSecretManagerKeys ?? []),
    }
  }

  private commitRotation(project: FakeProject, rotation: FakeRotation): void {
    const { body } = rotation
    for (const entry of body.teamEncryptedKeys) project.projectKeys.set(entry.teamId, entry.encryptedProjectKey)
    for (const entry of body.reEncryptedConfigItems) {
      const item = project.config.find((candidate) => candidate.id === entry.id)
      if (item) item.value = entry.value
    }
    for (const entry of body.reEncryptedFileFEKs ?? []) {
      const file = (project.files ??= []).find((candidate) => candidate.id === entry.id)
      if (file) file.encryptedFek = entry.encryptedFek
    }
    for (const entry of body.reEncryptedSecretManagerKeys ?? []) {
      const config = (project.secretManagers ??= []).find((candidate) => candidate.id === entry.id)
      if (config) config.encryptedKey = entry.encryptedKey
    }
    project.keyVersion = rotation.newVersion
    project.configChecksum = `list-${this.nextId('rotation')}`
    rotation.status = 'committed'
  }

  /** The voter must be an owner or admin other than the initiator, voting once on a pending rotation. */
  private votableRotation(projectId: string, rotationId: string) {
    const project = this.managedProject(projectId)
    const rotation = (project.rotations ??= []).find((candidate) => candidate.id === rotationId)
    if (!rotation) throw new ApiError('Rotation not found', 404)
    if (rotation.status !== 'pending') throw new ApiError(`The rotation is ${rotation.status}`, 409)
    if (rotation.initiatorId === this.actingAs) throw new ApiError('You cannot vote on your own rotation', 403)
    if (rotation.votes.some((vote) => vote.userId === this.actingAs)) {
      throw new ApiError('You have already voted on this rotation', 409)
    }
    return { project, rotation }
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
      organization.members.set(this.actingAs, {
        role: 'owner',
        encryptedOrganizationKey: body.encryptedOrganizationKey,
      })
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
      return [...this.teams.values()]
        .filter((team) => team.organizationId === organizationId)
        .map((team) => this.teamRecord(team))
    },
    createTeam: async (body: {
      name: string
      organizationId: string
      encryptedKey: string
      userEncryptedKey: string
    }) => {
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
        canEdit: this.isManager(project),
        keyVersion: project.keyVersion ?? 1,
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
        keyVersion: 1,
        files: [],
        secretManagers: [],
        rotations: [],
      }
      this.projects.set(project.id, project)
      return { id: project.id, name: project.name }
    },
    getConfig: async (projectId: string) => structuredClone(this.visibleProject(projectId).config),
    syncConfig: async (
      projectId: string,
      items: Array<Record<string, unknown>>,
      expectedChecksum?: string,
      keyVersion?: number,
    ) => {
      this.record('syncConfig', expectedChecksum === undefined ? { items } : { items, expectedChecksum })
      const project = this.visibleProject(projectId)
      this.requireKeyVersion(project, keyVersion)
      if (expectedChecksum !== undefined && expectedChecksum !== project.configChecksum) {
        throw new ApiError('The configuration was changed since it was read', 409)
      }
      project.config = structuredClone(items)
      project.configChecksum = `list-${this.nextId('save')}`
      this.markRotationStale(project)
      return {}
    },
    getProjectTeams: async (projectId: string) => {
      const project = this.visibleProject(projectId)
      const organization = this.organizations.get(project.organizationId)!
      const person = (id: string, role: string) => {
        const user = this.users.get(id)!
        return { id, name: user.name, email: user.email, role }
      }
      const teams = [...this.teams.values()].filter((team) => team.organizationId === project.organizationId)
      return {
        teams: teams
          .filter((team) => project.projectKeys.has(team.id))
          .map((team) => ({
            id: team.id,
            name: team.name,
            memberCount: team.members.size,
            users: [...team.members].map(([id, member]) => person(id, member.role)),
          })),
        organizationAdmins: [...organization.members]
          .filter(([, member]) => ORGANIZATION_KEY_ROLES.includes(member.role))
          .map(([id, member]) => person(id, member.role)),
        availableTeams: teams
          .filter((team) => !project.projectKeys.has(team.id))
          .map((team) => ({ id: team.id, name: team.name, memberCount: team.members.size })),
      }
    },
    addTeamToProject: async (
      projectId: string,
      body: { teamId: string; encryptedProjectKey: string; keyVersion?: number },
    ) => {
      this.record('addTeamToProject', body)
      const project = this.managedProject(projectId)
      this.requireKeyVersion(project, body.keyVersion)
      if (project.projectKeys.has(body.teamId)) throw new ApiError('The team already has access to this project', 409)
      project.projectKeys.set(body.teamId, body.encryptedProjectKey)
      this.markRotationStale(project)
      return {}
    },
    getFiles: async (projectId: string) =>
      (this.visibleProject(projectId).files ?? []).map((file) => ({
        id: file.id,
        name: file.name,
        sizeBytes: file.sizeBytes,
        uploadedBy: { name: this.users.get(file.uploadedBy)?.name ?? 'Unknown' },
        createdAt: '2026-01-01T00:00:00Z',
      })),
    uploadFile: async (
      projectId: string,
      fields: {
        file: Blob
        name: string
        encryptedFek: string
        checksum: string
        mimeType: string
        originalSize: number
        keyVersion?: number
      },
    ) => {
      const project = this.managedProject(projectId)
      const data = bytesToBase64(new Uint8Array(await fields.file.arrayBuffer()))
      const { file: _bytes, originalSize, keyVersion, ...form } = fields
      this.requireKeyVersion(project, keyVersion)
      this.record('uploadFile', { ...form, originalSize, data })
      project.files = [
        ...(project.files ?? []),
        { id: this.nextId('file'), data, sizeBytes: originalSize, uploadedBy: this.actingAs, ...form },
      ]
      this.markRotationStale(project)
      return {}
    },
    downloadFile: async (projectId: string, fileId: string) => {
      const file = (this.visibleProject(projectId).files ?? []).find((candidate) => candidate.id === fileId)
      if (!file) throw new ApiError('File not found', 404)
      return { data: file.data, encryptedFek: file.encryptedFek, checksum: file.checksum, name: file.name }
    },
    deleteFile: async (projectId: string, fileId: string) => {
      this.record('deleteFile', { fileId })
      const project = this.managedProject(projectId)
      project.files = (project.files ?? []).filter((file) => file.id !== fileId)
      return {}
    },
    getFilesForRotation: async (projectId: string) =>
      (this.visibleProject(projectId).files ?? []).map((file) => ({ id: file.id, encryptedFek: file.encryptedFek })),
  }

  readonly secretManagerConfigService = {
    getConfigs: async (projectId: string) => structuredClone(this.visibleProject(projectId).secretManagers ?? []),
    createConfig: async (projectId: string, name: string, encryptedKey: string, keyVersion?: number) => {
      this.record('createConfig', { name, encryptedKey })
      const project = this.visibleProject(projectId)
      this.requireKeyVersion(project, keyVersion)
      project.secretManagers = [
        ...(project.secretManagers ?? []),
        { id: this.nextId('sm'), name, encryptedKey, createdAt: '2026-01-01T00:00:00Z' },
      ]
      this.markRotationStale(project)
      return {}
    },
    updateConfig: async (
      projectId: string,
      configId: string,
      name: string,
      encryptedKey: string,
      keyVersion?: number,
    ) => {
      this.record('updateConfig', { name, encryptedKey })
      const project = this.visibleProject(projectId)
      this.requireKeyVersion(project, keyVersion)
      Object.assign(
        (project.secretManagers ??= []).find((config) => config.id === configId)!,
        { name, encryptedKey },
      )
      this.markRotationStale(project)
      return {}
    },
    deleteConfig: async (projectId: string, configId: string) => {
      const project = this.visibleProject(projectId)
      project.secretManagers = (project.secretManagers ?? []).filter((config) => config.id !== configId)
      this.markRotationStale(project)
      return {}
    },
  }

  readonly rotationService = {
    getPendingRotation: async (projectId: string) => {
      const project = this.visibleProject(projectId)
      const pending = this.pendingRotation(projectId)
      return {
        pending: pending ? this.rotationRecord(pending) : null,
        staleRotationExists: (project.rotations ??= []).at(-1)?.status === 'stale',
      }
    },
    initiateRotation: async (projectId: string, body: FakeRotationBody) => {
      this.record('initiateRotation', body)
      const project = this.managedProject(projectId)
      const covers = (sent: Array<{ id?: string; teamId?: string }> | undefined, expected: string[]) => {
        const ids = (sent ?? []).map((entry) => entry.id ?? entry.teamId)
        return ids.length === expected.length && expected.every((id) => ids.includes(id))
      }
      const complete =
        covers(body.teamEncryptedKeys, [...project.projectKeys.keys()]) &&
        covers(
          body.reEncryptedConfigItems,
          project.config.map((item) => String(item.id)),
        ) &&
        covers(
          body.reEncryptedFileFEKs,
          (project.files ??= []).map((file) => file.id),
        ) &&
        covers(
          body.reEncryptedSecretManagerKeys,
          (project.secretManagers ??= []).map((config) => config.id),
        )
      if (!complete) throw new ApiError('The rotation must re-encrypt everything the project holds', 409)
      if (this.pendingRotation(projectId)) throw new ApiError('A key rotation is already pending for this project', 409)
      const organization = this.organizations.get(project.organizationId)!
      const requiredApprovals = [...organization.members].filter(
        ([id, member]) => id !== this.actingAs && ORGANIZATION_KEY_ROLES.includes(member.role),
      ).length
      const rotation: FakeRotation = {
        id: this.nextId('rotation'),
        status: 'pending',
        initiatorId: this.actingAs,
        newVersion: (project.keyVersion ?? 1) + 1,
        requiredApprovals,
        body: structuredClone(body),
        votes: [],
      }
      project.rotations = [...(project.rotations ?? []), rotation]
      if (requiredApprovals === 0) this.commitRotation(project, rotation)
      return { committed: requiredApprovals === 0, requiredApprovals }
    },
    approveRotation: async (projectId: string, rotationId: string, verifiedDecryption = false) => {
      this.record('approveRotation', { verifiedDecryption })
      const { project, rotation } = this.votableRotation(projectId, rotationId)
      rotation.votes.push({ id: this.nextId('vote'), userId: this.actingAs, approved: true, verifiedDecryption })
      const committed = rotation.votes.filter((vote) => vote.approved).length >= rotation.requiredApprovals
      if (committed) this.commitRotation(project, rotation)
      return { committed }
    },
    rejectRotation: async (projectId: string, rotationId: string, comment?: string) => {
      this.record('rejectRotation', comment === undefined ? {} : { comment })
      const { rotation } = this.votableRotation(projectId, rotationId)
      rotation.votes.push({
        id: this.nextId('vote'),
        userId: this.actingAs,
        approved: false,
        verifiedDecryption: false,
        comment,
      })
      rotation.status = 'rejected'
    },
    cancelRotation: async (projectId: string, rotationId: string) => {
      this.record('cancelRotation', {})
      const project = this.visibleProject(projectId)
      const rotation = (project.rotations ??= []).find(
        (candidate) => candidate.id === rotationId && candidate.status === 'pending',
      )
      if (!rotation) throw new ApiError('Rotation not found', 404)
      if (rotation.initiatorId !== this.actingAs && !this.isManager(project)) throw new ApiError('Forbidden', 403)
      rotation.status = 'cancelled'
      return {}
    },
  }
}

export const perUserService = new PerUserService()
