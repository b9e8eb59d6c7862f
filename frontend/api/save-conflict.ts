// The service's refusal of a configuration save made against a list that changed since it was read.
import { ApiError } from './api-error'

export const CONFIG_CONFLICT_MESSAGE = "Someone else saved this project's configuration meanwhile."

/** A conditional configuration save refused because the stored list changed since it was read. */
export function isConfigConflict(error: unknown): boolean {
  return error instanceof ApiError && error.status === 409
}
