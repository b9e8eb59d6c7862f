// Interface settings fixed at build time (cmake/Settings.cmake passes them). A release build sets
// VITE_BACKEND_URL to its https origin and leaves the Secret Manager base at Google's.
export const buildSettings = {
  /** Origin of the remote service, without a trailing slash. */
  backendUrl: import.meta.env.VITE_BACKEND_URL || 'http://localhost:8080',
  /** Base of the Secret Manager v1 REST API, without a trailing slash; local builds use the stand-in's. */
  secretManagerApiBase: import.meta.env.VITE_SECRET_MANAGER_API_BASE || 'https://secretmanager.googleapis.com',
  /** The OAuth 2.0 scope that grants access to every Google Cloud API. */
  googleCloudPlatformScope: 'https://www.googleapis.com/auth/cloud-platform',
  /** How long a request to the service or to Google may take, answer included, before it counts as unanswered. */
  requestTimeLimitSeconds: 30,
} as const
