// A write refused because the project key it was made under was retired meanwhile.
import { ApiError } from './api-error'
import { ProjectService } from './project-service'

export const KEY_ROTATED_MESSAGE = "This project's key was rotated meanwhile; the project was reloaded. Try again."

/** A write refused because the project key it was made under was retired by a rotation meanwhile. */
export class KeyRotatedError extends Error {
  constructor() {
    super(KEY_ROTATED_MESSAGE)
    this.name = 'KeyRotatedError'
  }
}

/**
 * Runs a write made under the project key of `keyVersion` (the write names that version to the service).
 * The service refuses one made under a retired key with 409, as it refuses other contradictions; the project's
 * key version, read again, tells which it was.
 */
export async function underProjectKey<T>(
  projectId: string,
  keyVersion: number | undefined,
  write: () => Promise<T>,
): Promise<T> {
  try {
    return await write()
  } catch (error) {
    if (keyVersion === undefined || !(error instanceof ApiError) || error.status !== 409) throw error
    let current: number | undefined
    try {
      current = (await ProjectService.getProject(projectId)).keyVersion
    } catch {
      throw error
    }
    if (current !== undefined && current !== keyVersion) throw new KeyRotatedError()
    throw error
  }
}
