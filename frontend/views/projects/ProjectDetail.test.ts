// @vitest-environment-options {"url": "http://localhost:1420/"}
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ProjectService } from '@/api/project-service'
import { CryptoService } from '@/crypto/crypto-service'
import { FileMappingService } from '@/sync/file-mapping-service'
import type { SyncStatus } from '@/sync/sync-status'
import {
  addUser,
  createWorkspace,
  openProject,
  standIn,
  useStandInWorkspace,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import ProjectDetail from './ProjectDetail.vue'

useStandInWorkspace()

const { route, envSync } = vi.hoisted(() => ({
  route: { params: { id: '' } },
  envSync: { pullWithConsent: vi.fn(), readLocalItems: vi.fn(), pushToRemote: vi.fn(), takeUpLocalFile: vi.fn() },
}))
vi.mock('vue-router', () => ({ useRoute: () => route, useRouter: () => ({ push: vi.fn() }) }))
vi.mock('@/sync/use-env-sync', async (original) => ({ ...(await original<object>()), useEnvSync: () => envSync }))

let status: SyncStatus
let alice: WorkspaceUser
let workspace: Workspace
beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  status = 'not_linked'
  vi.spyOn(FileMappingService, 'checkSyncStatus').mockImplementation(async () => ({ status }))
  envSync.pullWithConsent.mockReset().mockResolvedValue({ items: [], remoteChecksum: '' })
  envSync.readLocalItems.mockReset()
  envSync.takeUpLocalFile.mockReset().mockResolvedValue(undefined)
  alice = await addUser('alice')
  workspace = await createWorkspace(alice)
  route.params.id = workspace.projectId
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
    const rotated = await standIn().call(alice, 'POST', `/projects/${workspace.projectId}/rotation`, {
      teamEncryptedKeys: [{ teamId: workspace.teamId, encryptedProjectKey: 'AAAA' }],
      reEncryptedConfigItems: [],
      reEncryptedFileFEKs: [],
    })
    expect(await rotated.json()).toMatchObject({ committed: true })
    await wrapper.get('[data-testid="tab-settings"]').trigger('click')
    wrapper.findComponent({ name: 'ProjectSettings' }).vm.$emit('rotated')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="project-decryption-error"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="project-decryption-error"]').text()).toMatch(/^Failed to unlock project: /)
    expect(wrapper.find('[role="tablist"]').exists()).toBe(true)
    expect(wrapper.findComponent({ name: 'ProjectSettings' }).exists()).toBe(false)
  })

  it('reads the list afresh when the Config tab is shown again, not the read begun while the keys opened', async () => {
    const wrapper = await open()
    await vi.waitFor(() => expect(wrapper.find('[data-testid="config-empty"]').exists()).toBe(true))
    // Another install saves meanwhile.
    const { projectKey } = await openProject(alice, workspace.projectId)
    const item = { id: crypto.randomUUID(), projectId: workspace.projectId, name: 'FROM_ELSEWHERE', sensitive: true }
    const value = await CryptoService.encryptValue(projectKey, 'v')
    const saved = await standIn().call(alice, 'PUT', `/projects/${workspace.projectId}/config`, {
      items: [{ ...item, value, position: 0 }],
    })
    expect(saved.ok).toBe(true)
    await wrapper.get('[data-testid="tab-files"]').trigger('click')
    await wrapper.get('[data-testid="tab-config"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="config-count"]').text()).toBe('Config Items (1)'))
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
    await vi.waitFor(() => expect(wrapper.find('[data-testid="review-banner"]').exists()).toBe(true))
    expect(wrapper.find('[data-testid="sync-banner"]').exists()).toBe(false)

    status = 'remote_changed'
    vi.mocked(FileMappingService.checkSyncStatus).mockClear()
    const again = await open()
    const bad = { id: 'b', projectId: route.params.id, name: 'BAD=NAME', value: 'x', sensitive: true, position: 0 }
    envSync.pullWithConsent.mockResolvedValueOnce({ items: [bad], remoteChecksum: 'pulled' })
    await again.get('[data-testid="sync-banner"] button').trigger('click')
    await flushPromises()
    const { configChecksum } = await ProjectService.getProject(workspace.projectId)
    expect(envSync.pullWithConsent).toHaveBeenCalledWith(route.params.id, expect.any(String), configChecksum)
    expect(again.find('[data-testid="sync-banner"]').exists()).toBe(false)
    // What the file could not carry stays in the page, not in a passing toast.
    expect(again.get('[data-testid="sync-notices"]').text()).toBe(
      'Left out of the local .env file: "BAD=NAME". They would not read back as written.',
    )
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
