// The team endpoints: teams, their members and the user's own team keys.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import {
  myTeamKeySchema,
  type Role,
  shownListOf,
  teamMemberSchema,
  teamSchema,
  type EncryptedValue,
  type SealedKey,
} from './records'

const teamsSchema = z.array(teamSchema)
const teamMembersSchema = shownListOf(teamMemberSchema)
const myTeamKeysSchema = z.array(myTeamKeySchema)

export interface CreateTeamBody {
  name: string
  organizationId: string
  /** The new team key under the organization key. */
  encryptedKey: EncryptedValue
  /** The team key sealed to the creator's master public key. */
  userEncryptedKey: SealedKey
}

export interface AddTeamMemberBody {
  userId: string
  /** The team key sealed to that user's master public key. */
  encryptedTeamKey: SealedKey
  role: Role
}

export interface UpdateTeamMemberBody {
  role: Role
}

export class TeamService {
  private constructor() {}

  // The organization id goes into the query as it is.
  static async getTeams(organizationId: string) {
    return apiClient.get(`/teams?organizationId=${organizationId}`, teamsSchema)
  }

  static createTeam(body: CreateTeamBody) {
    return apiClient.post('/teams', body)
  }

  static async getTeamMembers(teamId: string) {
    return apiClient.get(`/teams/${teamId}/members`, teamMembersSchema)
  }

  static addTeamMember(teamId: string, body: AddTeamMemberBody) {
    return apiClient.post(`/teams/${teamId}/members`, body)
  }

  static updateTeamMember(teamId: string, userId: string, body: UpdateTeamMemberBody) {
    return apiClient.put(`/teams/${teamId}/members/${userId}`, body)
  }

  static removeTeamMember(teamId: string, userId: string) {
    return apiClient.delete(`/teams/${teamId}/members/${userId}`)
  }

  static async getMyTeams() {
    return apiClient.get('/teams/my', myTeamKeysSchema)
  }
}
