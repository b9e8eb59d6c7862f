import { expect, it } from 'vitest'
import type { Project } from '@/api/records'
import { groupProjectsByOrganization, projectCountLabel } from './project-groups'

const project = (id: string, organizationId: string) =>
  ({ id, name: id, organizationId, organizationName: `Org ${organizationId}`, updatedAt: '' }) as Project

it('groups by first appearance and keeps list order inside a group', () => {
  const groups = groupProjectsByOrganization(
    ['A', 'A', 'B', 'A'].map((organizationId, index) => project(`p${index}`, organizationId)),
  )
  expect(groups.map((group) => [group.organizationName, group.projects.map((p) => p.id)])).toEqual([
    ['Org A', ['p0', 'p1', 'p3']],
    ['Org B', ['p2']],
  ])
  expect(groups.map((group) => projectCountLabel(group.projects.length))).toEqual(['(3 projects)', '(1 project)'])
})
