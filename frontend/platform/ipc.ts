// The interface's only road to the native side: the shell's bridge object, injected before any page script.

export type InvokeArgs = Record<string, unknown>

interface ShellInternals {
  invoke(command: string, args?: InvokeArgs): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): () => void
}

declare global {
  interface Window {
    __KOVRA_INTERNALS__?: ShellInternals
  }
}

function internals(): ShellInternals {
  const bridge = window.__KOVRA_INTERNALS__
  if (!bridge) throw new Error('The native bridge is not available')
  return bridge
}

/** Sends one command; resolves with its JSON reply, rejects with the reply's text. */
export function invoke<T>(command: string, args: InvokeArgs = {}): Promise<T> {
  return internals().invoke(command, args) as Promise<T>
}

/** Subscribes to a native event; returns the unsubscribe function. */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  return internals().listen(event, handler as (payload: unknown) => void)
}

export function facilityCommand(facility: string, operation: string): string {
  return `plugin:${facility}|${operation}`
}
