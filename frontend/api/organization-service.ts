// The organization endpoints: organizations, their members and roles, user search.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import {
  type OrganizationDetail,
  organizationDetailSchema,
  organizationSchema,
  organizationUserSchema,
  type Role,
  shownListOf,
  userSearchResultSchema,
  type EncryptedValue,
  type SealedKey,
} from './records'

export interface CreateOrganizationBody {
  name: string
  /** The new organization key sealed to the creator's master public key. */
  encryptedOrganizationKey: SealedKey
  /** The general team's key under the organization key. */
  generalTeamEncryptedKey: EncryptedValue
  /** The general team's key sealed to the creator's master public key. */
  generalTeamUserEncryptedKey: SealedKey
}

export interface UpdateOrganizationBody {
  name: string
}

export interface OrganizationMemberBody {
  role: Role
  /** Only where the role lets the member hold the organization key. */
  encryptedOrganizationKey?: SealedKey
}

export interface AddOrganizationMemberBody extends OrganizationMemberBody {
  userId: string
}

const organizationsSchema = shownListOf(organizationSchema)
const organizationUsersSchema = shownListOf(organizationUserSchema)
const createdOrganizationSchema = z.pick(organizationSchema, { id: true, name: true })
/** One flat record: the organization's own fields with the user's role and sealed key laid over them. */
const organizationAnswerSchema = z.pipe(
  z.pipe(
    z.object({
      organization: z.record(z.string(), z.unknown()),
      role: z.unknown(),
      // Left out for plain members, who hold no organization key.
      encryptedOrganizationKey: z.optional(z.unknown()),
    }),
    z.transform((answer): Record<string, unknown> => ({
      ...answer.organization,
      role: answer.role,
      encryptedOrganizationKey: answer.encryptedOrganizationKey,
    })),
  ),
  organizationDetailSchema,
)

export class OrganizationService {
  private constructor() {}

  static async getOrganizations() {
    return apiClient.get('/organizations', organizationsSchema)
  }

  static getOrganization(organizationId: string): Promise<OrganizationDetail> {
    return apiClient.get(`/organizations/${organizationId}`, organizationAnswerSchema)
  }

  static async createOrganization(body: CreateOrganizationBody) {
    return apiClient.post('/organizations', body, createdOrganizationSchema)
  }

  static updateOrganization(organizationId: string, body: UpdateOrganizationBody) {
    return apiClient.put(`/organizations/${organizationId}`, body)
  }

  static async getOrganizationUsers(organizationId: string) {
    return apiClient.get(`/organizations/${organizationId}/users`, organizationUsersSchema)
  }

  static addOrganizationMember(organizationId: string, body: AddOrganizationMemberBody) {
    return apiClient.post(`/organizations/${organizationId}/members`, body)
  }

  static updateOrganizationMember(organizationId: string, userId: string, body: OrganizationMemberBody) {
    return apiClient.put(`/organizations/${organizationId}/members/${userId}`, body)
  }

  static removeOrganizationMember(organizationId: string, userId: string) {
    return apiClient.delete(`/organizations/${organizationId}/members/${userId}`)
  }

  /** The address goes into the query form-encoded, so "+" and "@" arrive intact. */
  static async searchUserByEmail(email: string) {
    const query = new URLSearchParams({ email })
    return apiClient.get(`/users/search?${query}`, userSearchResultSchema)
  }
}
