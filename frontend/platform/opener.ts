import { facilityCommand, invoke } from './ipc'

/** Opens the URL with the system's default handler (the browser for http and https). */
export const openUrl = (url: string) => invoke<null>(facilityCommand('opener', 'open_url'), { url })
