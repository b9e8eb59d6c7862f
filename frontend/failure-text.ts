import { ZodError } from 'zod'

/** Shown instead of a parser's issue list, which means nothing to a user and may quote what it refused. */
export const UNREADABLE_ANSWER = 'The service sent an answer that this app cannot read.'

/** A failure as screens quote it after their prefix: the error's name, a colon, a blank and its message. */
export function failureTextForm(failure: unknown): string {
  if (failure instanceof ZodError) return UNREADABLE_ANSWER
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure)
}

/**
 * The message of a failure (a bridge rejection arrives as its bare text), else the fallback, else its text
 * form. The one place where failures become words on a screen.
 */
export function failureText(failure: unknown, fallback?: string): string {
  if (failure instanceof ZodError) return UNREADABLE_ANSWER
  const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
  return text || (fallback ?? failureTextForm(failure))
}
