import type { Device } from './records'
import { serviceUnanswered } from './service-fetch'
import { fetchWithin } from './timed-fetch'

// Identity set-up talks to /devices with the access token exactly as held: no refresh, no retry, no toast.

export type ListedDevice = Pick<Device, 'publicKey' | 'encryptedMasterKey'>

export interface DeviceRegistration {
  name: string
  publicKey: string
  encryptedMasterKey?: string
}

export interface IdentityRequests {
  listDevices(): Promise<Response>
  registerDevice(body: DeviceRegistration): Promise<Response>
  deleteAllDevices(): Promise<Response>
  /** GET /me, for the master public key the account has published. */
  currentUser(): Promise<Response>
}

export function identityRequests(
  backendUrl: string,
  accessToken: () => string | null,
  send: (url: string, init?: RequestInit) => Promise<Response> = (url, init) =>
    fetchWithin(url, init ?? {}, serviceUnanswered()),
): IdentityRequests {
  const bearer = () => ({ Authorization: `Bearer ${accessToken() ?? ''}` })
  return {
    listDevices: () => send(`${backendUrl}/devices`, { headers: bearer() }),
    registerDevice: (body) =>
      send(`${backendUrl}/devices`, {
        method: 'POST',
        headers: { ...bearer(), 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }),
    deleteAllDevices: () => send(`${backendUrl}/devices`, { method: 'DELETE', headers: bearer() }),
    currentUser: () => send(`${backendUrl}/me`, { headers: bearer() }),
  }
}
