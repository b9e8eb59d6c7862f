/** A failed call to the remote service; `status` is the HTTP status (401 for a missing or expired session). */
export class ApiError extends Error {
  readonly status: number

  constructor(message: string, status: number) {
    super(message)
    this.name = 'ApiError'
    this.status = status
  }
}

/** The non-empty text of one field of a failed answer's JSON body, if the body has one. */
export function answerField(body: unknown, field: 'error' | 'message'): string | undefined {
  if (body === null || typeof body !== 'object') return undefined
  const value = (body as Record<string, unknown>)[field]
  return typeof value === 'string' && value !== '' ? value : undefined
}
