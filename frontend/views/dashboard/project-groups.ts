// The dashboard's projects grouped by organization, and their count's label.
import type { Project } from '@/api/records'

export interface ProjectGroup {
  organizationId: string
  organizationName: string
  projects: Project[]
}

/** One group per organization, in the order each first appears; projects keep the list order. */
export function groupProjectsByOrganization(projects: Project[]): ProjectGroup[] {
  const groups = new Map<string, ProjectGroup>()
  for (const project of projects) {
    let group = groups.get(project.organizationId)
    if (!group) {
      group = { organizationId: project.organizationId, organizationName: project.organizationName, projects: [] }
      groups.set(project.organizationId, group)
    }
    group.projects.push(project)
  }
  return [...groups.values()]
}

export function projectCountLabel(count: number): string {
  return `(${count} project${count === 1 ? '' : 's'})`
}
