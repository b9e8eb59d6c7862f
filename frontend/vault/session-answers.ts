import { z } from 'zod'
import { userSchema } from '@/api/records'

// The token and user answers of the session; loaded on first use, as the first screen needs none of them.

export const refreshAnswerSchema = z.object({
  accessToken: z.string().min(1),
  expiresIn: z.number(),
  refreshToken: z.string().min(1),
  /** A refresh may leave it out or send null: the held user stays. */
  user: userSchema.nullish(),
})
export const exchangeAnswerSchema = refreshAnswerSchema.extend({ user: userSchema })
export type TokenAnswer = z.output<typeof refreshAnswerSchema>

export { userSchema }
