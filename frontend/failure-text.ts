/** The text of a failure: a bridge rejection arrives as its bare text, everything else as an Error. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

/** A failure as screens quote it after their prefix: the error's name, a colon, a blank and its message. */
export function failureTextForm(failure: unknown): string {
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure)
}
