// The linking code as typed into the sign-in screen: its form and check.
export const LINKING_CODE_MAX_LENGTH = 14

const LINKING_CODE_PATTERN = /^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}$/i

/** What the code field shows for whatever was typed or pasted: lower-case hex in dashed groups of four. */
export function formatLinkingCode(input: string): string {
  let code = input.replace(/[^0-9a-f]/gi, '').toLowerCase()
  if (code.length > 4) code = `${code.slice(0, 4)}-${code.slice(4)}`
  if (code.length > 9) code = `${code.slice(0, 9)}-${code.slice(9)}`
  return code.slice(0, LINKING_CODE_MAX_LENGTH)
}

export function isValidLinkingCode(code: string): boolean {
  return LINKING_CODE_PATTERN.test(code.trim())
}
