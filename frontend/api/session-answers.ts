import { z } from 'zod/mini'
import { userSchema } from './records'

// The token and user answers of the session; loaded on first use, as the first screen needs none of them.

export const refreshAnswerSchema = z.object({
  accessToken: z.string().check(z.minLength(1)),
  expiresIn: z.number(),
  refreshToken: z.string().check(z.minLength(1)),
  /** A refresh may leave it out or send null: the held user stays. */
  user: z.nullish(userSchema),
})
export const exchangeAnswerSchema = z.extend(refreshAnswerSchema, { user: userSchema })
export type TokenAnswer = z.output<typeof refreshAnswerSchema>

export { userSchema }
