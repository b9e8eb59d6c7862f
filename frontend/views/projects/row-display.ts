/** Shown in place of a masked value, whatever its length, so the length does not show either. */
export const MASK = '••••••••••••'

/** How long a copy control shows that the copy happened. */
export const COPY_FEEDBACK_MS = 2000
