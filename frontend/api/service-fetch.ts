import { buildSettings } from './build-settings'
import { fetchWithin, type Unanswered } from './timed-fetch'

/** A service that cannot be reached is named by its address rather than by the transport's bare "Load failed". */
export const serviceUnanswered = (): Unanswered => ({
  late: (seconds) => `The Kovra service did not answer within ${seconds} s.`,
  unreachable: `Cannot reach the Kovra service at ${buildSettings.backendUrl}.`,
})

/** Every request to the service, with or without the session, goes out within the time limit. */
export const serviceFetch = (path: string, init: RequestInit = {}): Promise<Response> =>
  fetchWithin(buildSettings.backendUrl + path, init, serviceUnanswered())
