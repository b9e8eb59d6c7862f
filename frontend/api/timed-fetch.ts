import { buildSettings } from './build-settings'

/** A request that got no whole answer within the time limit, or none at all; its message names who did not answer. */
export class NoAnswerError extends Error {}

export interface Unanswered {
  /** The text for a request that ran out of time, given the limit in seconds. */
  late: (seconds: number) => string
  /** The text for a peer that cannot be reached at all; without it the transport's own error passes on. */
  unreachable?: string
}

// Statuses whose answers carry no body, which a rebuilt answer must not be given either.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

/**
 * `fetch` with the time limit of the settings, over the whole answer: the body is read inside the limit too,
 * so a peer that sends its headers and then stalls counts as unanswered. The answer comes back complete.
 */
export async function fetchWithin(url: string, init: RequestInit, unanswered: Unanswered): Promise<Response> {
  const seconds = buildSettings.requestTimeLimitSeconds
  const limit = new AbortController()
  let timer: ReturnType<typeof setTimeout> | undefined
  // Raced rather than left to the abort alone: the time limit holds whatever the transport makes of an abort.
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      limit.abort()
      reject(new NoAnswerError(unanswered.late(seconds)))
    }, seconds * 1000)
  })
  const whole = async () => {
    const answer = await fetch(url, { ...init, signal: limit.signal })
    const body = await answer.arrayBuffer()
    return new Response(NULL_BODY_STATUSES.has(answer.status) ? null : body, {
      status: answer.status,
      statusText: answer.statusText,
      headers: answer.headers,
    })
  }
  try {
    return await Promise.race([whole(), late])
  } catch (failure) {
    if (failure instanceof NoAnswerError) throw failure
    if (unanswered.unreachable !== undefined && failure instanceof TypeError)
      throw new NoAnswerError(unanswered.unreachable)
    throw failure
  } finally {
    clearTimeout(timer)
  }
}
