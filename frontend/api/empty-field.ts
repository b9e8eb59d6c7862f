/** An optional field that arrived as null, "" or {}: read as absent, so it is never sent back empty. */
export function isEmptyField(value: unknown): boolean {
  if (value === null || value === '') return true
  return typeof value === 'object' && !Array.isArray(value) && Object.keys(value as object).length === 0
}
