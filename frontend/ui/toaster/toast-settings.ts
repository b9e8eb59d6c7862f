/** The toaster's rules; width (356 px) and the pause on hover or while hidden are the toast component's own. */
export const TOAST = {
  visible: 3,
  gapPx: 14,
  offset: '24px',
  durationMs: 4000,
  /** How long a failure stays up. */
  errorDurationMs: 8000,
} as const
