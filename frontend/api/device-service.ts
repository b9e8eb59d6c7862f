// The device endpoints: the user's devices, giving one the sealed master key, removing them.
import { z } from 'zod/mini'
import { apiClient } from './api-client'
import { deviceSchema, type SealedKey } from './records'

export interface UpdateDeviceBody {
  /** The master key sealed to that device's public key. */
  encryptedMasterKey: SealedKey
}

const devicesSchema = z.array(deviceSchema)

export class DeviceService {
  private constructor() {}

  static async getDevices() {
    return apiClient.get('/devices', devicesSchema)
  }

  static updateDevice(deviceId: string, body: UpdateDeviceBody) {
    return apiClient.put(`/devices/${deviceId}`, body)
  }

  static deleteDevice(deviceId: string) {
    return apiClient.delete(`/devices/${deviceId}`)
  }
}
