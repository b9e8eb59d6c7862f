/**
 * The one control (a link or a button) that acts for a whole row or card: its box is stretched over the row,
 * which must be `relative`, so that a press anywhere on the row reaches it, and its focus ring outlines the row.
 * Any other control inside the row needs `relative z-10` to stay above it; a rounded row adds its rounding
 * as `after:rounded-*`.
 */
export const STRETCHED_CONTROL =
  'after:absolute after:inset-0 focus-visible:outline-none focus-visible:after:ring-2 focus-visible:after:ring-inset focus-visible:after:ring-ring'
