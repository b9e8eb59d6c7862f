/** Where the check of one stored configuration stands; "unknown" until a check has run. */
export type ConnectionStatus = 'pending' | 'success' | 'error' | 'unknown'
