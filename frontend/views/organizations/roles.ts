// The organization roles as the screens offer them.
export const ROLE_OPTIONS = [
  { value: 'member', label: 'Member', detail: "Can access teams they're added to" },
  { value: 'admin', label: 'Admin', detail: 'Can manage teams and members' },
  { value: 'owner', label: 'Owner', detail: 'Full organization access' },
] as const

// "Owner" is accepted as the service has sent it capitalised; "Admin" is not.
const EDITOR_ROLES: readonly string[] = ['owner', 'Owner', 'admin']

export function canEditOrganization(role: string | undefined): boolean {
  return role !== undefined && EDITOR_ROLES.includes(role)
}
