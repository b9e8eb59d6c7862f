/** Unclamped on purpose: the caller owns the range. */
export function progressShift(value: number | null | undefined): string {
  return `translateX(-${100 - (value ?? 0)}%)`
}
