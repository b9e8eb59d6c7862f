// The project screen's banner for the .env link's sync status.
import type { SyncStatus } from '@/sync/sync-status'

export type BannerAction = 'review' | 'pull' | 'settings'

export interface SyncBanner {
  tone: 'orange' | 'blue' | 'red'
  title: string
  text: string
  button: string
  action: BannerAction
}

const BANNERS: Partial<Record<SyncStatus, SyncBanner>> = {
  local_changed: {
    tone: 'orange',
    title: 'Local .env file has changed',
    text: 'Review and push your local changes to sync with Kovra.',
    button: 'Review Changes',
    action: 'review',
  },
  remote_changed: {
    tone: 'blue',
    title: 'Remote config has changed',
    text: 'Pull the latest changes to update your local .env file.',
    button: 'Pull Changes',
    action: 'pull',
  },
  both_changed: {
    tone: 'red',
    title: 'Sync conflict detected',
    text: 'Both local and remote have changed. Go to Settings to resolve.',
    button: 'Go to Settings',
    action: 'settings',
  },
}

/** The one banner for a status; a review in progress hides the "local changed" one. */
export function syncBanner(status: SyncStatus, reviewing: boolean): SyncBanner | undefined {
  if (status === 'local_changed' && reviewing) return undefined
  return BANNERS[status]
}
