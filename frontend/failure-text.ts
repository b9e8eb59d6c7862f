/** The text of a failure: a bridge rejection arrives as its bare text, everything else as an Error. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}
