/** A service time in local form; a missing or unparseable one shows as nothing rather than "Invalid Date". */
export function shownTime(text: string, format: (when: Date) => string): string {
  const when = new Date(text)
  return Number.isNaN(when.getTime()) ? '' : format(when)
}
