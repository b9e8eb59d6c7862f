import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SecretManagerConfigService } from '@/api/secret-manager-config-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import { useOrganizationStore } from '@/crypto/organization-store'
import { FileMappingService } from '@/sync/file-mapping-service'
import type { SyncStatus } from '@/sync/sync-status'
import { perUserService } from '@/testing/per-user-service'
import ProjectDetail from './ProjectDetail.vue'

vi.mock('@/api/organization-service', async () => ({
  OrganizationService: (await import('@/testing/per-user-service')).perUserService.organizationService,
}))
vi.mock('@/api/team-service', async () => ({
  TeamService: (await import('@/testing/per-user-service')).perUserService.teamService,
}))
vi.mock('@/api/project-service', async () => ({
  ProjectService: (await import('@/testing/per-user-service')).perUserService.projectService,
}))
const { route, envSync } = vi.hoisted(() => ({
  route: { params: { id: '' } },
  envSync: { pullWithConsent: vi.fn(), readLocalItems: vi.fn(), pushToRemote: vi.fn(), takeUpLocalFile: vi.fn() },
}))
vi.mock('vue-router', () => ({ useRoute: () => route, useRouter: () => ({ push: vi.fn() }) }))
vi.mock('@/sync/use-env-sync', async (original) => ({ ...(await original<object>()), useEnvSync: () => envSync }))
vi.mock('@/vault/auth-store', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useAuthStore: defineStore('auth', () => ({
      user: ref({ id: 'user-alice', name: 'alice', email: 'a@x' }),
      isAuthenticated: ref(true),
    })),
  }
})

let status: SyncStatus
beforeEach(async () => {
  perUserService.reset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(SecretManagerConfigService, 'getConfigs').mockResolvedValue([])
  status = 'not_linked'
  vi.spyOn(FileMappingService, 'checkSyncStatus').mockImplementation(async () => ({ status }))
  envSync.pullWithConsent.mockReset().mockResolvedValue([])
  envSync.readLocalItems.mockReset()
  envSync.takeUpLocalFile.mockReset().mockResolvedValue(undefined)
  const alice = perUserService.addUser('alice')
  perUserService.actingAs = alice.id
  setActivePinia(createPinia())
  MasterKeyService.setMasterKey(alice.keys.privateKey)
  const store = useOrganizationStore()
  const organization = await store.createOrganization('Acme')
  const [team] = await store.fetchTeams(organization.id)
  await store.createProject(organization.id, team!.id, 'api')
  route.params.id = [...perUserService.projects.keys()].at(-1)!
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open() {
  const wrapper = mount(ProjectDetail, { attachTo: document.body })
  await vi.waitFor(() => {
    expect(wrapper.text()).not.toMatch(/Loading project\.\.\.|Decrypting project\.\.\./)
    expect(FileMappingService.checkSyncStatus).toHaveBeenCalled()
  })
  await flushPromises()
  return wrapper
}

describe('ProjectDetail', () => {
  it('drops both keys when a reload cannot unlock the project, so no tab works under the old key', async () => {
    const wrapper = await open()
    expect(wrapper.get('[data-testid="project-title"]').text()).toBe('api')
    expect(wrapper.find('[data-testid="project-config"]').exists()).toBe(true)

    // As after a rotation this member cannot follow: the stored key no longer opens.
    perUserService.projects.get(route.params.id)!.projectKeys.forEach((_, teamId, keys) => keys.set(teamId, 'AAAA'))
    await wrapper.get('[data-testid="tab-settings"]').trigger('click')
    wrapper.findComponent({ name: 'ProjectSettings' }).vm.$emit('rotated')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="project-decryption-error"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="project-decryption-error"]').text()).toMatch(/^Failed to unlock project: /)
    expect(wrapper.find('[role="tablist"]').exists()).toBe(true)
    expect(wrapper.findComponent({ name: 'ProjectSettings' }).exists()).toBe(false)
  })

  it.each<[SyncStatus, string | null]>([
    ['local_changed', 'Local .env file has changed'],
    ['remote_changed', 'Remote config has changed'],
    ['both_changed', 'Sync conflict detected'],
    ['synced', null],
    ['file_missing', null],
  ])('shows for %s the banner %s', async (given, title) => {
    status = given
    const wrapper = await open()
    const banner = wrapper.find('[data-testid="sync-banner"]')
    expect(banner.exists() ? banner.text() : null).toSatisfy((text: string | null) =>
      title ? !!text?.includes(title) : text === null,
    )
  })

  it('hides the local banner while reviewing, and a pull clears the remote one at once', async () => {
    status = 'local_changed'
    envSync.readLocalItems.mockResolvedValue([{ name: 'A', value: '1' }])
    const wrapper = await open()
    await wrapper.get('[data-testid="sync-banner"] button').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-testid="sync-banner"]').exists()).toBe(false)
    await vi.waitFor(() => expect(wrapper.find('[data-testid="review-banner"]').exists()).toBe(true))

    status = 'remote_changed'
    vi.mocked(FileMappingService.checkSyncStatus).mockClear()
    const again = await open()
    await again.get('[data-testid="sync-banner"] button').trigger('click')
    await flushPromises()
    expect(envSync.pullWithConsent).toHaveBeenCalledWith(route.params.id, expect.any(String), 'list-0')
    expect(again.find('[data-testid="sync-banner"]').exists()).toBe(false)
  })

  it('takes up a file that holds only what Kovra holds instead of opening an empty review', async () => {
    status = 'local_changed'
    // The project holds no items, so a file without entries (comments only) has nothing to review.
    envSync.readLocalItems.mockResolvedValue([])
    const wrapper = await open()
    status = 'synced'
    await wrapper.get('[data-testid="sync-banner"] button').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="sync-note"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="sync-note"]').text()).toBe('The local file holds the same values as Kovra.')
    expect(envSync.takeUpLocalFile).toHaveBeenCalledWith(route.params.id, [])
    expect(wrapper.find('[data-testid="sync-banner"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="review-banner"]').exists()).toBe(false)
  })
})
