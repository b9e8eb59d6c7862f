// Interface settings fixed at build time. A release build sets VITE_BACKEND_URL to its https origin.
export const config = {
  /** Origin of the remote service, without a trailing slash. */
  backendUrl: import.meta.env.VITE_BACKEND_URL || 'http://localhost:8080',
} as const
