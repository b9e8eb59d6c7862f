import { styledElement } from '@/ui/shared/styled-element'

export const Card = styledElement('div', 'rounded-lg border bg-card text-card-foreground shadow-sm', 'Card')
export const CardHeader = styledElement('div', 'flex flex-col gap-1.5 p-6', 'CardHeader')
export const CardTitle = styledElement('h3', 'text-2xl font-semibold leading-none tracking-tight', 'CardTitle')
export const CardDescription = styledElement('p', 'text-sm text-muted-foreground', 'CardDescription')
export const CardContent = styledElement('div', 'p-6 pt-0', 'CardContent')
export const CardFooter = styledElement('div', 'flex items-center p-6 pt-0', 'CardFooter')
