import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { encryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import { confirm } from '@/platform/dialog'
import { FileMappingService } from '@/sync/file-mapping-service'
import type { FakeService } from '@/testing/fake-service'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode } from '@/testing/fresh-interface'
import Projects from './Projects.vue'

const router = vi.hoisted(() => ({ push: vi.fn() }))
vi.mock('vue-router', () => ({ useRouter: () => ({ push: router.push }) }))
vi.mock('@/platform/dialog', () => ({ confirm: vi.fn() }))

const project = (id: string, organizationId: string) => ({
  id,
  name: id,
  organizationId,
  organizationName: organizationId,
  updatedAt: '2026-01-02T00:00:00Z',
  configChecksum: '',
})

let service: FakeService
beforeEach(async () => {
  ;({ service } = freshInterface())
  await signInWithCode(service)
  router.push.mockReset()
})

/** The service answers `route` with `body`, or with `{error: body}` under another status. */
function serve(route: string, body: unknown, status = 200) {
  service.on(route, () => json(status === 200 ? body : { error: body }, status))
}

it('keeps the project list when only the pending rotations fail', async () => {
  serve('GET /projects', [project('api', 'Acme'), project('web', 'Acme'), project('cli', 'Other')])
  serve('GET /pending-rotations', 'Server error', 500)
  const wrapper = mount(Projects)
  await flushPromises()
  expect(wrapper.findAll('[data-testid="project-group-name"]').map((group) => group.text())).toEqual(['Acme', 'Other'])
  expect(wrapper.find('[data-testid="pending-rotations"]').exists()).toBe(false)
  expect(wrapper.find('[data-testid="dashboard-error"]').exists()).toBe(false)
})

it('shows the service failure in its text form beside the empty state', async () => {
  serve('GET /projects', 'Forbidden', 403)
  serve('GET /pending-rotations', { pendingRotations: [] })
  const wrapper = mount(Projects)
  await flushPromises()
  expect(wrapper.get('[data-testid="dashboard-error"]').text()).toBe('Failed to load projects: ApiError: Forbidden')
  expect(wrapper.text()).toContain('No projects yet')
})

describe('sync badges', () => {
  let dir: string
  const identity = CryptoService.generateKeyPair()
  const teamKey = CryptoService.generateAesKey()
  const projectKey = CryptoService.generateProjectKey()
  const path = (name: string) => join(dir, name)

  beforeEach(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kovra-dashboard-'))
    MasterKeyService.setMasterKey(identity.privateKey)
    serve('GET /pending-rotations', { pendingRotations: [] })
    const remote = (id: string) => ({ ...project(id, 'Acme'), configChecksum: 'remote-2' })
    serve('GET /projects', ['synced', 'remote', 'local', 'both', 'missing', 'unlinked'].map(remote))
    for (const name of ['synced', 'remote', 'local', 'both']) writeFileSync(path(name), 'A=1\n')
    for (const [id, remoteChecksum] of [
      ['synced', 'remote-2'],
      ['remote', 'remote-1'],
      ['local', 'remote-2'],
      ['both', 'remote-1'],
      ['missing', 'remote-2'],
      ['deleted-project', 'remote-1'],
    ] as const) {
      await FileMappingService.linkFile(id, path(id), remoteChecksum)
    }
    for (const name of ['local', 'both']) writeFileSync(path(name), 'A=2\n')
  })

  afterEach(() => {
    MasterKeyService.clear()
    rmSync(dir, { recursive: true, force: true })
  })

  const rows = (wrapper: ReturnType<typeof mount>) =>
    Object.fromEntries(
      wrapper
        .findAll('[data-testid="project-row"]')
        .map((row) => [row.get('[data-testid="project-row-name"]').text(), row]),
    )

  it('shows the badge of every linked project and Pull only where just the remote side changed', async () => {
    const wrapper = mount(Projects)
    await vi.waitFor(() => expect(wrapper.text()).toContain('Remote changed'))
    const byName = rows(wrapper)
    const badges = Object.fromEntries(
      Object.entries(byName).map(([name, row]) => [
        name,
        row
          .text()
          .replace(/Updated.*?2026/, '')
          .trim(),
      ]),
    )
    expect(badges).toEqual({
      synced: 'synced',
      remote: 'remote Remote changed Pull',
      local: 'local Local changed',
      both: 'both Conflict',
      missing: 'missing File missing',
      unlinked: 'unlinked',
    })
  })

  async function serveRemoteProject({ refuseFirstRead = false } = {}) {
    const sealedTeamKey = await CryptoService.encryptKey(identity.publicKey, teamKey)
    const detail = {
      id: 'remote',
      name: 'remote',
      organizationId: 'Acme',
      teamId: 'team-1',
      configChecksum: 'remote-2',
      encryptedTeamKey: sealedTeamKey,
      encryptedProjectKey: await CryptoService.encryptValue(teamKey, projectKey),
      canEdit: true,
    }
    let reads = 0
    service.on('GET /projects/remote', () =>
      refuseFirstRead && reads++ === 0 ? json({ error: 'Forbidden' }, 403) : json(detail),
    )
    serve(
      'GET /projects/remote/config',
      await encryptConfigItems(projectKey, [
        { id: 'i1', projectId: 'remote', name: 'A', value: 'from remote', sensitive: true, position: 0 },
      ]),
    )
  }

  it('pulls from the row without opening the project, writing the file and clearing the badge', async () => {
    await serveRemoteProject()
    const wrapper = mount(Projects)
    await vi.waitFor(() => expect(wrapper.text()).toContain('Remote changed'))
    await rows(wrapper).remote!.get('button').trigger('click')
    await vi.waitFor(() => expect(wrapper.text()).not.toContain('Remote changed'))
    expect(readFileSync(path('remote'), 'utf8')).toBe('A="from remote"\n')
    expect(router.push).not.toHaveBeenCalled()
    expect((await FileMappingService.checkSyncStatus('remote', 'remote-2')).status).toBe('synced')
  })

  it('asks before replacing a file edited after the page loaded, and leaves it as it is on no', async () => {
    await serveRemoteProject()
    const wrapper = mount(Projects)
    await vi.waitFor(() => expect(wrapper.text()).toContain('Remote changed'))
    writeFileSync(path('remote'), 'A=typed since\n')
    vi.mocked(confirm).mockResolvedValueOnce(false)
    await rows(wrapper).remote!.get('button').trigger('click')
    await vi.waitFor(() => expect(rows(wrapper).remote!.text()).toContain('Conflict'))
    expect(confirm).toHaveBeenCalledWith(
      'The local .env file has changes that are not in Kovra. Replace it with the remote configuration?',
      { title: 'Replace Local File' },
    )
    expect(readFileSync(path('remote'), 'utf8')).toBe('A=typed since\n')
    expect(wrapper.find('[data-testid="dashboard-error"]').exists()).toBe(false)
    expect(rows(wrapper).remote!.find('button').exists()).toBe(false)
  })

  it('replaces an edited file once the user says yes', async () => {
    await serveRemoteProject()
    const wrapper = mount(Projects)
    await vi.waitFor(() => expect(wrapper.text()).toContain('Remote changed'))
    writeFileSync(path('remote'), 'A=typed since\n')
    vi.mocked(confirm).mockResolvedValueOnce(true)
    await rows(wrapper).remote!.get('button').trigger('click')
    await vi.waitFor(() => expect(readFileSync(path('remote'), 'utf8')).toBe('A="from remote"\n'))
  })

  it('names the project when its pull fails, and drops the failure once a retry succeeds', async () => {
    await serveRemoteProject({ refuseFirstRead: true })
    const wrapper = mount(Projects)
    await vi.waitFor(() => expect(wrapper.text()).toContain('Remote changed'))
    await rows(wrapper).remote!.get('button').trigger('click')
    await vi.waitFor(() =>
      expect(wrapper.get('[data-testid="dashboard-error"]').text()).toBe('Pull failed for remote: Forbidden'),
    )
    expect(wrapper.text()).toContain('Remote changed')
    await rows(wrapper).remote!.get('button').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="dashboard-error"]').exists()).toBe(false))
    expect(wrapper.text()).not.toContain('Remote changed')
  })
})
