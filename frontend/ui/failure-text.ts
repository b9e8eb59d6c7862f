// How a failure is put as text after a screen's prefix; an answer the records refused reads as one fixed text.
/** Shown instead of a parser's issue list, which means nothing to a user and may quote what it refused. */
export const UNREADABLE_ANSWER = 'The service sent an answer that this app cannot read.'

/**
 * A refusal of the records' schema library, known by its name so that this module, which the first screen
 * needs, does not bring the library in with it.
 */
function isSchemaFailure(failure: unknown): boolean {
  return typeof failure === 'object' && failure !== null && (failure as { name?: unknown }).name === '$ZodError'
}

/** A failure as screens quote it after their prefix: the error's name, a colon, a blank and its message. */
export function failureTextForm(failure: unknown): string {
  if (isSchemaFailure(failure)) return UNREADABLE_ANSWER
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure)
}

/**
 * The message of a failure (a bridge rejection arrives as its bare text), else the fallback, else its text
 * form. The words themselves come from the screens' prefixes, the service and the native side.
 */
export function failureText(failure: unknown, fallback?: string): string {
  if (isSchemaFailure(failure)) return UNREADABLE_ANSWER
  const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
  return text || (fallback ?? failureTextForm(failure))
}
