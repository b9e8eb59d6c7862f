// @vitest-environment-options {"url": "http://localhost:1420/"}
import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { base64ToBytes, bytesToBase64 } from '@/platform/bytes'
import { CryptoService } from '@/crypto/crypto-service'
import { confirm, save } from '@/platform/dialog'
import {
  addMember,
  addUsers,
  createWorkspace,
  openProject,
  standIn,
  useStandInWorkspace,
  type Workspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import ProjectFiles from './ProjectFiles.vue'
import { KEY_ROTATED_MESSAGE } from '@/api/key-rotated'
import { ProjectService } from '@/api/project-service'
import { RotationService } from '@/api/rotation-service'
import { writeFile } from '@/platform/fs'
import { formatFileSize, safeBaseName, saveDialogOptions, sha256Hex, shownFileName } from '@/crypto/project-files'
import { buildRotation } from '@/rotation/project-rotation'
import { useProjectKeys } from '@/stores/project-keys'
import { renderedInPlace } from '@/testing/rendered-in-place'

useStandInWorkspace()

const platform = vi.hoisted(() => ({
  savePath: '/home/ann/Downloads/picked' as string | null,
  confirmAnswer: true,
  written: [] as Array<{ path: string; data: Uint8Array }>,
}))
vi.mock('@/platform/dialog', () => ({
  save: vi.fn(async () => platform.savePath),
  confirm: vi.fn(async () => platform.confirmAnswer),
}))
vi.mock('@/platform/fs', () => ({
  writeFile: vi.fn(async (path: string, data: Uint8Array) => {
    platform.written.push({ path, data: new Uint8Array(data) })
    return null
  }),
}))

// The dialog's look is not under test: its content is rendered in place.
const stubs = renderedInPlace('DialogRoot', 'DialogContent', 'DialogTitle', 'DialogDescription')

let owner: WorkspaceUser, member: WorkspaceUser
let workspace: Workspace

beforeEach(async () => {
  for (const level of ['log', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  vi.stubGlobal('alert', vi.fn())
  vi.mocked(save).mockClear()
  vi.mocked(confirm).mockClear()
  platform.savePath = '/home/ann/Downloads/picked'
  platform.confirmAnswer = true
  platform.written.length = 0
  ;[owner, member] = await addUsers('ann', 'bo')
  workspace = await createWorkspace(owner)
  await addMember(workspace, owner, member, 'member', workspace.teamId)
})

async function mountFilesAs(user: WorkspaceUser) {
  const { project, projectKey } = await openProject(user, workspace.projectId)
  const wrapper = mount(ProjectFiles, { props: { project, projectKey }, global: { stubs } })
  // The loading state shows from the first render on.
  await nextTick()
  await vi.waitFor(() => expect(wrapper.text()).not.toContain('Loading files...'))
  return wrapper
}

function choose(wrapper: Awaited<ReturnType<typeof mountFilesAs>>, file: File) {
  const input = wrapper.get('[data-testid="upload-file-input"]')
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
  return input.trigger('change')
}

async function uploadAs(user: WorkspaceUser, file: File) {
  const wrapper = await mountFilesAs(user)
  await choose(wrapper, file)
  await wrapper.get('[data-testid="upload-submit"]').trigger('click')
  await vi.waitFor(() => expect(wrapper.findAll('[data-testid="file-row"]').length).toBeGreaterThan(0))
  return wrapper
}

async function downloadFirst(wrapper: Awaited<ReturnType<typeof mountFilesAs>>) {
  await wrapper.get('[data-testid="download-file"]').trigger('click')
  await vi.waitFor(() => expect(wrapper.get('[data-testid="download-file"]').attributes('disabled')).toBeUndefined())
  await flushPromises()
}

const everyByte = Uint8Array.from({ length: 512 }, (_, i) => i % 256)

it('shows a list that failed to load with Retry, never as empty, and offers no upload meanwhile', async () => {
  vi.spyOn(ProjectService, 'getFiles').mockRejectedValueOnce(new Error('Cannot reach the Kovra service at here.'))
  const wrapper = await mountFilesAs(owner)
  expect(wrapper.get('[data-testid="files-list-error"]').text()).toContain('Cannot reach the Kovra service at here.')
  expect(wrapper.text()).not.toContain('No files uploaded yet.')
  expect(wrapper.get('[data-testid="open-upload"]').attributes('disabled')).toBeDefined()

  await wrapper.get('[data-testid="files-list-error"] button').trigger('click')
  await vi.waitFor(() => expect(wrapper.text()).toContain('No files uploaded yet.'))
  expect(wrapper.find('[data-testid="files-list-error"]').exists()).toBe(false)
  expect(wrapper.get('[data-testid="open-upload"]').attributes('disabled')).toBeUndefined()
})

describe('uploading and downloading', () => {
  it('round-trips a binary file of every byte value, encrypted under its own key, for another member', async () => {
    await uploadAs(owner, new File([everyByte], 'blob.bin', { type: 'application/x-thing' }))
    const [form] = standIn().bodiesOf(`POST /projects/${workspace.projectId}/files`) as FormData[]
    const upload = Object.fromEntries(form!)
    expect(upload).toMatchObject({ name: 'blob.bin', mimeType: 'application/x-thing', originalSize: '512' })
    expect(upload.checksum).toBe(await sha256Hex(everyByte.slice()))
    expect((upload.file as Blob).size).toBe(12 + 512 + 16)

    const wrapper = await mountFilesAs(member)
    expect(wrapper.text()).toContain('512 B · ann ·')
    await downloadFirst(wrapper)
    expect(save).toHaveBeenCalledWith({ defaultPath: 'blob.bin', filters: [{ name: 'File', extensions: ['bin'] }] })
    expect(platform.written).toHaveLength(1)
    expect(platform.written[0]!.path).toBe('/home/ann/Downloads/picked')
    expect([...platform.written[0]!.data]).toEqual([...everyByte])
    expect(wrapper.get('[data-testid="files-success"]').text()).toBe('File saved to /home/ann/Downloads/picked')
  })

  it('accepts exactly 1 MiB and refuses one byte more before reading it', async () => {
    const wrapper = await mountFilesAs(owner)
    const tooLarge = new File([new Uint8Array(1048577)], 'big.bin')
    const read = vi.spyOn(tooLarge, 'arrayBuffer')
    await choose(wrapper, tooLarge)
    expect(wrapper.get('[data-testid="upload-error"]').text()).toBe('File too large. Maximum size is 1.00 MB')
    expect(wrapper.get('[data-testid="upload-submit"]').attributes('disabled')).toBeDefined()
    expect(read).not.toHaveBeenCalled()

    await choose(wrapper, new File([new Uint8Array(1048576)], 'limit.bin'))
    expect(wrapper.find('[data-testid="upload-error"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="selected-file"]').text()).toBe('Selected: limit.bin (1.00 MB)')
    await wrapper.get('[data-testid="upload-submit"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.findAll('[data-testid="file-row"]')).toHaveLength(1))
  })

  const tamper = {
    'altered ciphertext': (file: { data: string }) => {
      const bytes = base64ToBytes(file.data)
      bytes[20]! ^= 1
      file.data = bytesToBase64(bytes)
    },
    'a file key under another key': async (file: { encryptedFek: string }) => {
      file.encryptedFek = await CryptoService.encryptValue(
        CryptoService.generateAesKey(),
        CryptoService.generateAesKey(),
      )
    },
    'a checksum that differs': (file: { checksum: string }) => {
      file.checksum = '0'.repeat(64)
    },
  }
  it.each(Object.entries(tamper))('fails on %s and saves nothing', async (name, alter) => {
    await uploadAs(owner, new File([everyByte], 'blob.bin'))
    // The service hands out the download altered.
    standIn().tamper(async (request, answer) => {
      if (request.method !== 'GET' || !request.path.startsWith(`/projects/${workspace.projectId}/files/`)) return answer
      const file = await answer.json()
      await alter(file)
      return new Response(JSON.stringify(file), { status: answer.status, headers: answer.headers })
    })
    const wrapper = await mountFilesAs(member)
    await downloadFirst(wrapper)
    const error = wrapper.get('[data-testid="files-error"]').text()
    if (name === 'a checksum that differs') expect(error).toBe('File integrity check failed')
    else expect(error).not.toBe('')
    expect(save).not.toHaveBeenCalled()
    expect(platform.written).toEqual([])
  })

  it('says "Download failed" with the reason when the file cannot be written', async () => {
    await uploadAs(owner, new File(['x'], 'notes.txt'))
    vi.mocked(writeFile).mockRejectedValueOnce('Permission denied (os error 13)')
    const wrapper = await mountFilesAs(member)
    await downloadFirst(wrapper)
    expect(wrapper.get('[data-testid="files-error"]').text()).toBe('Download failed: Permission denied (os error 13)')
    expect(wrapper.find('[data-testid="files-success"]').exists()).toBe(false)
  })

  it('refuses an upload under a key rotated meanwhile, keeps the chosen file, and uploads under the new key', async () => {
    const wrapper = await mountFilesAs(owner)
    // Rotated meanwhile from another install: the owner is the only key holder, so it commits at once.
    const { project, projectKey } = await openProject(owner, workspace.projectId)
    const rotation = await buildRotation(
      project,
      projectKey,
      CryptoService.generateProjectKey(),
      useProjectKeys().decryptTeamKeyFromTeam,
    )
    expect(await RotationService.initiateRotation(project.id, rotation)).toMatchObject({ committed: true })
    await wrapper.get('[data-testid="open-upload"]').trigger('click')
    await choose(wrapper, new File(['x'], 'a.txt'))
    await wrapper.get('[data-testid="upload-submit"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-testid="upload-error"]').exists()).toBe(true))
    expect(wrapper.get('[data-testid="upload-error"]').text()).toBe(KEY_ROTATED_MESSAGE)
    expect(wrapper.emitted('keyRotated')).toEqual([[]])
    expect(await ProjectService.getFiles(workspace.projectId)).toEqual([])
    expect(wrapper.get('[data-testid="selected-file"]').text()).toBe('Selected: a.txt (1 B)')

    const reloaded = await openProject(owner, workspace.projectId)
    await wrapper.setProps({ project: reloaded.project, projectKey: reloaded.projectKey })
    await wrapper.get('[data-testid="upload-submit"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.findAll('[data-testid="file-row"]')).toHaveLength(1))
  })

  it('shows a name with hidden characters spelt out and proposes it without them', async () => {
    await uploadAs(owner, new File(['x'], 'invoice\u202Efdp.exe'))
    const wrapper = await mountFilesAs(member)
    expect(wrapper.get('[data-testid="file-name"]').text()).toBe('invoice\\u202Efdp.exe')
    await downloadFirst(wrapper)
    expect(save).toHaveBeenCalledWith({
      defaultPath: 'invoicefdp.exe',
      filters: [{ name: 'File', extensions: ['exe'] }],
    })
  })

  it('saves nothing and shows nothing when the save dialog is cancelled', async () => {
    await uploadAs(owner, new File(['x'], 'notes'))
    platform.savePath = null
    const wrapper = await mountFilesAs(member)
    await downloadFirst(wrapper)
    expect(save).toHaveBeenCalledWith({ defaultPath: 'notes' })
    expect(platform.written).toEqual([])
    expect(wrapper.find('[data-testid="files-error"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="files-success"]').exists()).toBe(false)
  })
})

describe('managing files', () => {
  it('gives a plain member the list and downloads but neither upload nor delete', async () => {
    await uploadAs(owner, new File(['x'], 'a.txt'))
    const wrapper = await mountFilesAs(member)
    expect(wrapper.findAll('[data-testid="file-row"]')).toHaveLength(1)
    expect(wrapper.find('[data-testid="open-upload"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="delete-file"]').exists()).toBe(false)
  })

  it('deletes a file for everyone only once the user confirms', async () => {
    const wrapper = await uploadAs(owner, new File(['x'], 'a.txt'))
    platform.confirmAnswer = false
    await wrapper.get('[data-testid="delete-file"]').trigger('click')
    await flushPromises()
    expect(confirm).toHaveBeenCalledOnce()
    expect(await ProjectService.getFiles(workspace.projectId)).toHaveLength(1)

    platform.confirmAnswer = true
    await wrapper.get('[data-testid="delete-file"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.text()).toContain('No files uploaded yet.'))
    expect(await ProjectService.getFiles(workspace.projectId)).toEqual([])
  })
})

describe('file names and sizes', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['/etc/passwd', 'passwd'],
    ['..\\..\\Windows\\evil.bat', 'evil.bat'],
    ['../../.bashrc', '.bashrc'],
    ['..', 'download'],
    ['dir/', 'download'],
    ['a\u0000b\u001b[31m\u007f.txt', 'ab[31m.txt'],
    ['bad\u202Etxt.exe', 'badtxt.exe'],
    ['\u2067x\u2069\u200B\uFEFF.sh', 'x.sh'],
  ])('offers %j to the save dialog as %j', (name, base) => {
    expect(safeBaseName(name)).toBe(base)
  })

  it.each([
    ['report.pdf', 'report.pdf'],
    ['résumé 日本.txt', 'résumé 日本.txt'],
    ['bad\u202Etxt.exe', 'bad\\u202Etxt.exe'],
    ['a\u2066b\u2069\u200Ec\u061C', 'a\\u2066b\\u2069\\u200Ec\\u061C'],
    ['tab\there\u0000', 'tab\\u0009here\\u0000'],
    ['tag\u{E0041}', 'tag\\u{E0041}'],
  ])('shows %j as %j', (name, shown) => {
    expect(shownFileName(name)).toBe(shown)
  })

  it.each([
    ['.env', { defaultPath: '.env', filters: [{ name: 'File', extensions: ['env'] }] }],
    ['Makefile', { defaultPath: 'Makefile' }],
    ['ends.', { defaultPath: 'ends.' }],
  ])('filters %j on its extension only when it has one', (name, options) => {
    expect(saveDialogOptions(name)).toEqual(options)
  })

  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.00 MB'],
  ])('shows %i bytes as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })
})
