// The project endpoints: projects, their configuration, team access and files.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import { configItemList } from './config-item-list'
import {
  type ConfigItem,
  fileDownloadSchema,
  projectDetailSchema,
  projectFileSchema,
  projectSchema,
  projectTeamsSchema,
  shownListOf,
  type EncryptedValue,
} from './records'

export interface CreateProjectBody {
  name: string
  organizationId: string
  teamId: string
  /** The new project key under the team key. */
  encryptedKey: EncryptedValue
}

export interface AddTeamToProjectBody {
  teamId: string
  /** The project key under that team's key. */
  encryptedProjectKey: EncryptedValue
  /** The project key's version, so that the service refuses a key that a rotation retired meanwhile. */
  keyVersion?: number
}

export interface UploadFileFields {
  /** The encrypted file bytes. */
  file: Blob
  name: string
  encryptedFek: EncryptedValue
  /** Hex SHA-256 of the plaintext. */
  checksum: string
  mimeType: string
  /** Plaintext size in bytes. */
  originalSize: number
  /** The version of the project key that `encryptedFek` is under. */
  keyVersion?: number
}

const fileKeysSchema = z.array(z.object({ id: z.string(), encryptedFek: z.string() }))
export type FileKeyForRotation = z.output<typeof fileKeysSchema>[number]

const projectsSchema = shownListOf(projectSchema)
const projectFilesSchema = shownListOf(projectFileSchema)

// The service reads the parts in this order; the file part keeps the transport's default name "blob".
function uploadForm(fields: UploadFileFields): FormData {
  const form = new FormData()
  form.append('file', fields.file)
  form.append('name', fields.name)
  form.append('encryptedFek', fields.encryptedFek)
  form.append('checksum', fields.checksum)
  form.append('mimeType', fields.mimeType)
  form.append('originalSize', String(fields.originalSize))
  if (fields.keyVersion !== undefined) form.append('keyVersion', String(fields.keyVersion))
  return form
}

export class ProjectService {
  private constructor() {}

  static async getProjects() {
    return apiClient.get('/projects', projectsSchema)
  }

  static async getProject(projectId: string) {
    return apiClient.get(`/projects/${projectId}`, projectDetailSchema)
  }

  static createProject(body: CreateProjectBody) {
    return apiClient.post('/projects', body)
  }

  static updateProject(projectId: string, name: string) {
    return apiClient.put(`/projects/${projectId}`, { name })
  }

  static deleteProject(projectId: string) {
    return apiClient.delete(`/projects/${projectId}`)
  }

  static async getConfig(projectId: string) {
    return apiClient.get(`/projects/${projectId}/config`, configItemList)
  }

  /**
   * Replaces the project's whole item list; values must already be encrypted. With `expectedChecksum`
   * (the `configChecksum` the list was read at) the service refuses with 409 when someone saved since; with
   * `keyVersion` (the project key's version the values are under), when a rotation retired that key.
   */
  static syncConfig(projectId: string, items: ConfigItem[], expectedChecksum?: string, keyVersion?: number) {
    return apiClient.put(`/projects/${projectId}/config`, {
      items,
      ...(expectedChecksum === undefined ? {} : { expectedChecksum }),
      ...(keyVersion === undefined ? {} : { keyVersion }),
    })
  }

  static async getProjectTeams(projectId: string) {
    return apiClient.get(`/projects/${projectId}/teams`, projectTeamsSchema)
  }

  static addTeamToProject(projectId: string, body: AddTeamToProjectBody) {
    return apiClient.post(`/projects/${projectId}/teams`, body)
  }

  static async getFiles(projectId: string) {
    return apiClient.get(`/projects/${projectId}/files`, projectFilesSchema)
  }

  static uploadFile(projectId: string, fields: UploadFileFields) {
    return apiClient.postFormData(`/projects/${projectId}/files`, uploadForm(fields))
  }

  static async downloadFile(projectId: string, fileId: string) {
    return apiClient.get(`/projects/${projectId}/files/${fileId}`, fileDownloadSchema)
  }

  static deleteFile(projectId: string, fileId: string) {
    return apiClient.delete(`/projects/${projectId}/files/${fileId}`)
  }

  static async getFilesForRotation(projectId: string): Promise<FileKeyForRotation[]> {
    return apiClient.get(`/projects/${projectId}/files-feks`, fileKeysSchema)
  }
}
