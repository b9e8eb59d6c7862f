// @vitest-environment-options {"url": "http://localhost:1420/"}
import { chmodSync, mkdirSync, statSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ProjectService } from '@/api/project-service'
import type { ConfigItem, ProjectDetail } from '@/api/records'
import { encryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import { confirm, open } from '@/platform/dialog'
import { FileMappingService } from '@/sync/file-mapping-service'
import { freshInterface } from '@/testing/fresh-interface'
import { until } from '@/testing/patience'
import { ownerWithProject, standIn, useStandInWorkspace } from '@/testing/project-workspace'
import ProjectSettings from './ProjectSettings.vue'

const calls = vi.hoisted(() => ({ push: vi.fn() }))
vi.mock('@/platform/dialog', () => ({ open: vi.fn(), confirm: vi.fn() }))
vi.mock('vue-router', () => ({ useRouter: () => ({ push: calls.push }) }))

useStandInWorkspace()

let PROJECT = ''
const projectKey = CryptoService.generateProjectKey()
let dir: string
let envPath: string

const item = (name: string, value: string, position: number): ConfigItem => ({
  id: `id-${name}`,
  projectId: PROJECT,
  name,
  value,
  sensitive: false,
  position,
})

async function saveRemotely(items: ConfigItem[]) {
  await ProjectService.syncConfig(PROJECT, await encryptConfigItems(projectKey, items))
}

async function projectRecord(): Promise<ProjectDetail> {
  return ProjectService.getProject(PROJECT)
}

async function mountSettings(project?: ProjectDetail) {
  const wrapper = mount(ProjectSettings, {
    props: { project: project ?? (await projectRecord()), decryptedKey: projectKey, teamKey: 'team-key' },
    attachTo: document.body,
  })
  await flushPromises()
  return wrapper
}

const buttonIn = (root: ParentNode, text: string) =>
  [...root.querySelectorAll('button')].find(
    (b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text,
  ) as HTMLButtonElement
const button = (text: string) => buttonIn(document.body, text)
const dialog = () => document.querySelector('[role="dialog"]')
async function press(text: string) {
  await until(() => expect(button(text).disabled).toBe(false))
  button(text).click()
  await flushPromises()
}
const shown = (testId: string) => document.querySelector(`[data-testid="${testId}"]`)?.textContent?.trim()

beforeEach(async () => {
  freshInterface()
  dir = mkdtempSync(join(tmpdir(), 'kovra-settings-'))
  envPath = join(dir, '.env')
  ;({ projectId: PROJECT } = await ownerWithProject('ann'))
  vi.mocked(open).mockReset()
  vi.mocked(confirm).mockReset()
  calls.push.mockReset()
  vi.spyOn(ProjectService, 'updateProject')
  vi.spyOn(ProjectService, 'deleteProject')
})

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
  MasterKeyService.clear()
  rmSync(dir, { recursive: true, force: true })
})

describe('the local .env card', () => {
  it('links the chosen file as synced, and a cancelled dialog changes nothing', async () => {
    await saveRemotely([item('A', '1', 0)])
    writeFileSync(envPath, 'A=other\n')
    await mountSettings()

    vi.mocked(open).mockResolvedValueOnce(null)
    await press('Link .env File')
    await until(() => expect(vi.mocked(open)).toHaveBeenCalledOnce())
    await until(() => expect(button('Link .env File').disabled).toBe(false))
    expect(shown('settings-sync-success')).toBeUndefined()
    expect(await FileMappingService.getMapping(PROJECT)).toBeNull()

    vi.mocked(open).mockResolvedValueOnce(envPath)
    await press('Link .env File')
    expect(vi.mocked(open)).toHaveBeenLastCalledWith({ multiple: false })
    await until(() => expect(shown('settings-sync-success')).toBe('File linked successfully.'))
    await until(() => expect(shown('settings-sync-status')).toBe('Synced'))
    expect(shown('settings-sync-success')).toBe('File linked successfully.')
    expect(shown('linked-file-path')).toBe(envPath)
  })

  it('reads the file even when the project has no checksum: a deleted file shows as missing', async () => {
    await FileMappingService.linkFile(PROJECT, envPath, '')
    await mountSettings({ ...(await projectRecord()), configChecksum: '' })
    await until(() => expect(shown('settings-sync-status')).toBe('File missing'))
    expect(button('Pull (Remote → Local)').disabled).toBe(false)
    expect(button('Push (Local → Remote)').disabled).toBe(true)

    writeFileSync(envPath, 'A=1\n')
    await press('Refresh status')
    await until(() => expect(shown('settings-sync-status')).toBe('Local file changed'))
    await press('Unlink file')
    await until(() => expect(shown('settings-sync-success')).toBe('File unlinked.'))
    expect(button('Link .env File')).toBeDefined()
    expect(await FileMappingService.getMapping(PROJECT)).toBeNull()
  })

  // A native command's rejection is quoted unchanged after the prefix, never as "Error: ...".
  it.each([
    {
      what: 'a link to a file that is not UTF-8',
      control: 'Link .env File',
      before: async () => {
        writeFileSync(envPath, Buffer.from([0x41, 0x3d, 0xff, 0x0a]))
        vi.mocked(open).mockResolvedValueOnce(envPath)
      },
      text: 'Failed to link file: Failed to read file: stream did not contain valid UTF-8',
    },
    {
      what: 'a pull into a folder removed after the status was read',
      control: 'Pull (Remote → Local)',
      before: async () => {
        mkdirSync(join(dir, 'gone'))
        writeFileSync(join(dir, 'gone', '.env'), 'A=1\n')
        await FileMappingService.linkFile(PROJECT, join(dir, 'gone', '.env'), '')
      },
      after: () => rmSync(join(dir, 'gone'), { recursive: true }),
      text: 'Pull failed: Failed to write file: No such file or directory (os error 2)',
    },
    {
      what: 'a push whose file went after the status was read',
      control: 'Push (Local → Remote)',
      before: async () => {
        writeFileSync(envPath, 'A=1\n')
        await FileMappingService.linkFile(PROJECT, envPath, '')
      },
      after: () => rmSync(envPath),
      text: 'Failed to load changes: Failed to read file: No such file or directory (os error 2)',
    },
  ])('shows $what with the command text after the prefix', async ({ control, before, after, text }) => {
    await before()
    await mountSettings()
    after?.()
    await press(control)
    await until(() => expect(shown('settings-sync-error')).toBe(text))
    expect(dialog()).toBeNull()
  })

  it.each([
    ['a FIFO', () => execFileSync('mkfifo', [envPath]), 'Status unknown: Failed to read file: not a regular file'],
    [
      'a file that is not UTF-8',
      () => writeFileSync(envPath, Buffer.from([0x41, 0x3d, 0xff, 0x0a])),
      'Status unknown: Failed to read file: stream did not contain valid UTF-8',
    ],
  ])('shows why it cannot tell the status of %s, and offers neither pull nor push', async (_what, make, text) => {
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    make()
    await mountSettings()
    await until(() => expect(shown('settings-sync-status')).toBe(text))
    expect(button('Pull (Remote → Local)').disabled).toBe(true)
    expect(button('Push (Local → Remote)').disabled).toBe(true)

    rmSync(envPath)
    writeFileSync(envPath, 'A=1\n')
    await press('Refresh status')
    await until(() => expect(shown('settings-sync-status')).toBe('Local file changed'))
    expect(button('Push (Local → Remote)').disabled).toBe(false)
  })

  it('pulls a deleted file back into being, for its owner only', async () => {
    await saveRemotely([item('A', 'remote value', 0)])
    writeFileSync(envPath, 'A=old\n')
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    rmSync(envPath)
    await mountSettings()
    await until(() => expect(shown('settings-sync-status')).toBe('File missing'))
    await press('Pull (Remote → Local)')
    await until(() => expect(shown('settings-sync-success')).toBe('Local file updated from remote.'))
    expect(readFileSync(envPath, 'utf8')).toBe('A="remote value"\n')
    expect(statSync(envPath).mode & 0o777).toBe(0o600)
    await until(() => expect(shown('settings-sync-status')).toBe('Synced'))
  })

  it('reads a linked path that became a folder as a missing file, and shows the failed pull at the card', async () => {
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    mkdirSync(envPath)
    await mountSettings()
    await until(() => expect(shown('settings-sync-status')).toBe('File missing'))
    await press('Pull (Remote → Local)')
    await until(() => expect(shown('settings-sync-error')).toMatch(/^Pull failed: Failed to write file: /))
    expect(statSync(envPath).isDirectory()).toBe(true)
  })

  it('leaves a file the user made read-only byte for byte as it was', async () => {
    await saveRemotely([item('A', 'remote value', 0)])
    writeFileSync(envPath, 'A=old\n')
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    writeFileSync(envPath, 'A=old\nLOCAL_ONLY=1\n')
    chmodSync(envPath, 0o444)
    vi.mocked(confirm).mockResolvedValueOnce(true)
    await mountSettings()
    await press('Pull (Remote → Local)')
    await until(() =>
      expect(shown('settings-sync-error')).toBe('Pull failed: Failed to write file: Permission denied (os error 13)'),
    )
    expect(readFileSync(envPath, 'utf8')).toBe('A=old\nLOCAL_ONLY=1\n')
    expect(shown('settings-sync-success')).toBeUndefined()
  })

  it('asks before a pull replaces local changes, and keeps the file on no', async () => {
    await saveRemotely([item('A', 'remote value', 0)])
    writeFileSync(envPath, 'A=old\n')
    await FileMappingService.linkFile(PROJECT, envPath, 'list-0')
    writeFileSync(envPath, 'A=old\nADDED=here\n')
    await mountSettings()
    await until(() => expect(shown('settings-sync-status')).toBe('Both changed'))
    vi.mocked(confirm).mockResolvedValueOnce(false)
    await press('Pull (Remote → Local)')
    await until(() =>
      expect(confirm).toHaveBeenCalledWith(
        'The local .env file has changes that are not in Kovra. Replace it with the remote configuration?',
        { title: 'Replace Local File' },
      ),
    )
    await until(() => expect(button('Pull (Remote → Local)').disabled).toBe(false))
    expect(readFileSync(envPath, 'utf8')).toBe('A=old\nADDED=here\n')
    expect(shown('settings-sync-success')).toBeUndefined()
  })

  it('pulls into the file at the checksum pulled, and keeps in view what the file could not carry', async () => {
    writeFileSync(envPath, 'A=old\n')
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    // The record the card holds predates this save, as after a save in the editor.
    const held = await projectRecord()
    await saveRemotely([
      item('A', 'remote value', 0),
      item('BAD=NAME', 'x', 1),
      item('DUP', 'one', 2),
      { ...item('DUP', 'two', 3), id: 'id-DUP-2' },
    ])
    const wrapper = await mountSettings(held)
    await press('Pull (Remote → Local)')
    await until(() => expect(shown('settings-sync-success')).toBe('Local file updated from remote.'))
    expect(readFileSync(envPath, 'utf8')).toBe('A="remote value"\nDUP=one\nDUP=two\n')
    expect(wrapper.emitted('projectUpdated')!.at(-1)![0]).toMatchObject({
      configChecksum: (await projectRecord()).configChecksum,
    })
    await until(() => expect(shown('settings-sync-status')).toBe('Synced'))
    expect(await FileMappingService.checkSyncStatus(PROJECT, (await projectRecord()).configChecksum)).toMatchObject({
      status: 'synced',
    })
    const notices = () =>
      [...document.querySelectorAll('[data-testid="settings-sync-notices"] li')].map((li) => li.textContent?.trim())
    await until(() =>
      expect(notices()).toEqual([
        'Left out of the local .env file: "BAD=NAME". They would not read back as written.',
        'Written more than once to the local .env file: "DUP". Only the last of each is read back.',
        'DUP is the name of 2 items in Kovra: rename one to sync it.',
      ]),
    )

    // The next action ends what the pull said; what stays true of the names stays.
    await press('Push (Local → Remote)')
    await until(() => expect(notices()).toEqual(['DUP is the name of 2 items in Kovra: rename one to sync it.']))
    await until(() =>
      expect(shown('push-preview-shared')).toBe('DUP is the name of 2 items in Kovra: rename one to sync it.'),
    )
  })

  it('previews and pushes the file, conditional on the list it previewed', async () => {
    await saveRemotely([
      item('SAME', 's', 0),
      item('CHANGED', 'old', 1),
      item('OTHER', 'o', 2),
      item('REMOTE_ONLY', 'r', 3),
    ])
    writeFileSync(envPath, 'SAME=s\nCHANGED=new\nOTHER=new too\nADDED=a\n')
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    const wrapper = await mountSettings()

    await press('Push (Local → Remote)')
    await until(() => expect(dialog()?.textContent).toContain('1 item to add'))
    expect(dialog()!.textContent).toContain('2 items to update')
    expect(dialog()!.textContent).toContain('1 unchanged')
    const listed = [...dialog()!.querySelectorAll('li')].map((line) => line.textContent?.trim())
    expect(listed).toEqual(['ADDED', 'CHANGED', 'OTHER'])
    expect(dialog()!.textContent).not.toContain('REMOTE_ONLY')

    const readAt = (await projectRecord()).configChecksum
    buttonIn(dialog()!, 'Push').click()
    await until(() => expect(shown('settings-sync-success')).toBe('Changes pushed successfully.'))
    expect(standIn().changes().at(-1)!.body).toMatchObject({ expectedChecksum: readAt })
    expect(dialog()).toBeNull()
    const updated = wrapper.emitted('projectUpdated')!.at(-1)![0] as ProjectDetail
    expect(updated.configChecksum).toBe((await projectRecord()).configChecksum)
    // The status reload after the push judges the file against the pushed list, not the one held before it.
    await until(() => expect(shown('settings-sync-status')).toBe('Synced'))
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(shown('settings-sync-status')).toBe('Synced')
  })

  it('keeps the preview open and says so when someone saved after it was read', async () => {
    await saveRemotely([item('A', 'old', 0)])
    writeFileSync(envPath, 'A=new\n')
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    await mountSettings()
    await press('Push (Local → Remote)')
    await until(() => expect(dialog()).not.toBeNull())
    await saveRemotely([item('A', 'theirs', 0)])

    buttonIn(dialog()!, 'Push').click()
    const text =
      'Push failed: Error: The remote configuration changed since these changes were read. Nothing was pushed; review the changes again.'
    await until(() =>
      expect(dialog()?.querySelector('[data-testid="push-preview-error"]')?.textContent?.trim()).toContain(text),
    )
    expect(buttonIn(dialog()!, 'Push').disabled).toBe(true)

    buttonIn(dialog()!, 'Read Again').click()
    await until(() => expect(dialog()?.querySelector('[data-testid="push-preview-error"]')).toBeNull())
    expect(buttonIn(dialog()!, 'Push').disabled).toBe(false)
  })

  it('shows "No changes detected" and offers neither Review nor Push when the file matches', async () => {
    await saveRemotely([item('A', '1', 0), item('REMOTE_ONLY', 'r', 1)])
    writeFileSync(envPath, 'A=1\n')
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    await mountSettings()
    await press('Push (Local → Remote)')
    await until(() =>
      expect(dialog()?.textContent).toContain('No changes detected. Your local file matches the remote config.'),
    )
    expect(buttonIn(dialog()!, 'Review').disabled).toBe(true)
    expect(buttonIn(dialog()!, 'Push').disabled).toBe(true)
  })

  it('takes up a reordered file as the sync point, as it holds nothing to push', async () => {
    await saveRemotely([item('A', '1', 0), item('B', '2', 1)])
    writeFileSync(envPath, 'A=1\nB=2\n')
    await FileMappingService.linkFile(PROJECT, envPath, (await projectRecord()).configChecksum)
    writeFileSync(envPath, '# reordered\nB="2"\nA=1\n')
    await mountSettings()
    await until(() => expect(shown('settings-sync-status')).toBe('Local file changed'))
    await press('Push (Local → Remote)')
    await until(() => expect(shown('settings-sync-success')).toBe('The local file holds the same values as Kovra.'))
    await until(() => expect(shown('settings-sync-status')).toBe('Synced'))
  })
})

describe('general settings and danger zone', () => {
  it('renames only to a different, non-empty name', async () => {
    const wrapper = await mountSettings()
    const field = document.getElementById('project-settings-name') as HTMLInputElement
    for (const name of ['', 'api']) {
      field.value = name
      field.dispatchEvent(new Event('input'))
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
      await flushPromises()
    }
    expect(vi.mocked(ProjectService.updateProject)).not.toHaveBeenCalled()
    field.value = 'api v2'
    field.dispatchEvent(new Event('input'))
    await press('Save')
    await until(() => expect(shown('settings-general-success')).toBe('Project name updated.'))
    expect(vi.mocked(ProjectService.updateProject)).toHaveBeenCalledExactlyOnceWith(PROJECT, 'api v2')
    expect((wrapper.emitted('projectUpdated')!.at(-1)![0] as ProjectDetail).name).toBe('api v2')
  })

  it('deletes only after the user confirms, then leaves for the dashboard', async () => {
    await mountSettings()
    vi.mocked(confirm).mockResolvedValueOnce(false)
    await press('Delete Project')
    await until(() => expect(vi.mocked(confirm)).toHaveBeenCalledWith('Delete project api? This cannot be undone.'))
    await flushPromises()
    expect(vi.mocked(ProjectService.deleteProject)).not.toHaveBeenCalled()

    vi.mocked(confirm).mockResolvedValueOnce(true)
    await press('Delete Project')
    await until(() => expect(calls.push).toHaveBeenCalledWith('/'))
    expect(vi.mocked(ProjectService.deleteProject)).toHaveBeenCalledWith(PROJECT)
  })
})
