// The endpoints of a project's Secret Manager configurations.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import { secretManagerConfigSchema, type EncryptedValue } from './records'

const configsSchema = z.array(secretManagerConfigSchema)

export class SecretManagerConfigService {
  private constructor() {}

  static async getConfigs(projectId: string) {
    return apiClient.get(`/projects/${projectId}/secret-managers`, configsSchema)
  }

  /**
   * `encryptedKey`: the service-account key JSON text under the project key; `keyVersion`: that key's version,
   * so that the service refuses a key that a rotation retired meanwhile.
   */
  static createConfig(projectId: string, name: string, encryptedKey: EncryptedValue, keyVersion?: number) {
    return apiClient.post(`/projects/${projectId}/secret-managers`, { name, encryptedKey, keyVersion })
  }

  static updateConfig(
    projectId: string,
    configId: string,
    name: string,
    encryptedKey: EncryptedValue,
    keyVersion?: number,
  ) {
    return apiClient.put(`/projects/${projectId}/secret-managers/${configId}`, { name, encryptedKey, keyVersion })
  }

  static deleteConfig(projectId: string, configId: string) {
    return apiClient.delete(`/projects/${projectId}/secret-managers/${configId}`)
  }
}
