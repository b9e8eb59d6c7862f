/** What the transport needs of the signed-in session. The auth store provides it, so the transport imports no store. */
export interface Session {
  readonly accessToken: string | null
  getValidToken(): Promise<string | null>
  refreshAccessToken(): Promise<boolean>
  clearAuth(): Promise<void>
}

let current: (() => Session) | undefined

/** Read on every call, so the transport always sees the session of the store that is active now. */
export function provideSession(session: () => Session): void {
  current = session
}

export function currentSession(): Session | undefined {
  return current?.()
}
