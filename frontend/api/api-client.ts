// The transport for records: the bearer token, a refresh on a 401, the answer's schema, the error toast.
import type { z } from 'zod/mini'
import { UNREADABLE_ANSWER } from '@/ui/failure-text'
import { ApiError, answerField } from './api-error'
import { notify } from '@/ui/toaster/notify'
import { serviceFetch } from './service-fetch'
import { currentSession } from './session'

export interface ApiRequestOptions {
  method?: string
  body?: BodyInit | null
  headers?: HeadersInit
}

/** The message a failed answer shows: the body's `error`, then its `message`, then the status text. */
async function answerMessage(response: Response): Promise<string> {
  let body: unknown
  try {
    body = await response.json()
  } catch {
    return response.statusText
  }
  return answerField(body, 'error') ?? answerField(body, 'message') ?? response.statusText
}

const jsonBody = (body: unknown) => (body ? JSON.stringify(body) : undefined)

/** Reads an answer as a record: a zod schema, or a reader that answers as one does. */
export interface AnswerReader<T> {
  safeParse(
    answer: unknown,
  ): { success: true; data: T } | { success: false; error: { issues: { path: PropertyKey[]; code: string }[] } }
}

/** The authenticated road to the remote service; it holds no state and reads the session afresh on every call. */
export class ApiClient {
  async fetch(path: string, options: ApiRequestOptions = {}): Promise<Response> {
    const session = currentSession()
    const token = await session?.getValidToken()
    if (!session || !token) throw new ApiError('Not authenticated', 401)

    const headers = new Headers(options.headers)
    headers.set('Authorization', `Bearer ${token}`)
    // A multipart body needs the boundary that only the transport knows.
    if (!(options.body instanceof FormData)) headers.set('Content-Type', 'application/json')

    const send = () => serviceFetch(path, { method: options.method, body: options.body, headers })
    const answer = await send()
    if (answer.status !== 401) return answer

    if (!(await session.refreshAccessToken())) {
      await session.clearAuth()
      throw new ApiError('Session expired', 401)
    }
    headers.set('Authorization', `Bearer ${session.accessToken}`)
    return send()
  }

  /** With a schema, the answer is read as that record; one that cannot be read fails like a refused call. */
  get<S extends z.ZodMiniType>(path: string, schema: S): Promise<z.output<S>>
  get<T>(path: string, reader: AnswerReader<T>): Promise<T>
  get<T = unknown>(path: string): Promise<T>
  get(path: string, schema?: AnswerReader<unknown>): Promise<unknown> {
    return this.json(path, { method: 'GET' }, schema)
  }

  post<S extends z.ZodMiniType>(path: string, body: unknown, schema: S): Promise<z.output<S>>
  post<T = unknown>(path: string, body?: unknown): Promise<T>
  post(path: string, body?: unknown, schema?: z.ZodMiniType): Promise<unknown> {
    return this.json(path, { method: 'POST', body: jsonBody(body) }, schema)
  }

  put<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.json(path, { method: 'PUT', body: jsonBody(body) }) as Promise<T>
  }

  postFormData<T = unknown>(path: string, form: FormData): Promise<T> {
    return this.json(path, { method: 'POST', body: form }) as Promise<T>
  }

  async delete(path: string): Promise<void> {
    await this.succeeded(path, { method: 'DELETE' })
  }

  private async json(path: string, options: ApiRequestOptions, schema?: AnswerReader<unknown>): Promise<unknown> {
    const answer = await this.succeeded(path, options)
    if (!schema) return answer.json()
    const read = schema.safeParse(await answer.json().catch(() => undefined))
    if (read.success) return read.data
    // Where the answer went wrong, never what it held: a refused field may be a key.
    const where = read.error.issues.map((issue) => `${issue.path.join('.') || '(answer)'}: ${issue.code}`)
    console.error('Unreadable answer', options.method, path.split('?')[0], where)
    notify.error(UNREADABLE_ANSWER)
    throw new ApiError(UNREADABLE_ANSWER, answer.status)
  }

  private async succeeded(path: string, options: ApiRequestOptions): Promise<Response> {
    const answer = await this.fetch(path, options)
    if (answer.ok) return answer
    const message = await answerMessage(answer)
    notify.error(message)
    throw new ApiError(message, answer.status)
  }
}

export const apiClient = new ApiClient()
