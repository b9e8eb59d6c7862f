import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, expect, it, vi } from 'vitest'
import { ApiError } from '@/api/api-error'
import Projects from './Projects.vue'

const service = vi.hoisted(() => ({ getProjects: vi.fn(), getUserPendingRotations: vi.fn() }))
vi.mock('@/api/project-service', () => ({ ProjectService: { getProjects: service.getProjects } }))
vi.mock('@/api/rotation-service', () => ({
  RotationService: { getUserPendingRotations: service.getUserPendingRotations },
}))
vi.mock('vue-router', () => ({ useRouter: () => ({ push: vi.fn() }) }))

const project = (id: string, organizationId: string) => ({
  id,
  name: id,
  organizationId,
  organizationName: organizationId,
  updatedAt: '2026-01-02T00:00:00Z',
  configChecksum: '',
})

beforeEach(() => {
  service.getProjects.mockReset()
  service.getUserPendingRotations.mockReset()
})

it('keeps the project list when only the pending rotations fail', async () => {
  service.getProjects.mockResolvedValue([project('api', 'Acme'), project('web', 'Acme'), project('cli', 'Other')])
  service.getUserPendingRotations.mockRejectedValue(new ApiError('Server error', 500))
  const wrapper = mount(Projects)
  await flushPromises()
  expect(wrapper.findAll('[data-testid="project-group-name"]').map((group) => group.text())).toEqual(['Acme', 'Other'])
  expect(wrapper.find('[data-testid="pending-rotations"]').exists()).toBe(false)
  expect(wrapper.find('[data-testid="dashboard-error"]').exists()).toBe(false)
})

it('shows the service failure in its text form beside the empty state', async () => {
  service.getProjects.mockRejectedValue(new ApiError('Forbidden', 403))
  service.getUserPendingRotations.mockResolvedValue([])
  const wrapper = mount(Projects)
  await flushPromises()
  expect(wrapper.get('[data-testid="dashboard-error"]').text()).toBe('Failed to load projects: ApiError: Forbidden')
  expect(wrapper.text()).toContain('No projects yet')
})
