/** Shown in place of a masked value, whatever its length, so the length does not show either. */
export const MASK = '••••••••••••'
