/** A text longer than `length` shows its first length − 1 characters and "..."; a shorter one shows whole. */
export function shorten(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length - 1)}...` : text
}
