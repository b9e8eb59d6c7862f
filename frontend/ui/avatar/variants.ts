// The avatar's sizes.
import { cva, type VariantProps } from 'class-variance-authority'

export const avatarVariants = cva(
  'inline-flex shrink-0 select-none items-center justify-center overflow-hidden bg-secondary font-normal text-foreground',
  {
    variants: {
      size: { sm: 'size-10 text-xs', base: 'size-16 text-2xl', lg: 'size-32 text-5xl' },
      shape: { circle: 'rounded-full', square: 'rounded-md' },
    },
    defaultVariants: { size: 'sm', shape: 'circle' },
  },
)

export type AvatarVariants = VariantProps<typeof avatarVariants>
