/** How a project's linked .env file stands against the service since they were last brought in step. */
export type SyncStatus = 'not_linked' | 'file_missing' | 'synced' | 'local_changed' | 'remote_changed' | 'both_changed'
