// @vitest-environment-options {"url": "http://localhost:1420/"}
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/api/api-error'
import { KEY_ROTATED_MESSAGE } from '@/api/key-rotated'
import { ProjectService } from '@/api/project-service'
import type { ConfigItem } from '@/api/records'
import { RotationService } from '@/api/rotation-service'
import { decryptConfigItems } from '@/crypto/config-crypto'
import { CryptoService } from '@/crypto/crypto-service'
import { useProjectKeys } from '@/stores/project-keys'
import { FileMappingService } from '@/sync/file-mapping-service'
import {
  addUser,
  createWorkspace,
  openProject,
  standIn,
  useStandInWorkspace,
  type WorkspaceUser,
} from '@/testing/project-workspace'
import ProjectConfig from './ProjectConfig.vue'
import { buildRotation } from '@/rotation/project-rotation'

useStandInWorkspace()

let alice: WorkspaceUser

/** Alice's project, opened through the real key chain as the project screen opens it. */
async function aliceProject() {
  alice = await addUser('alice')
  const { projectId } = await createWorkspace(alice)
  return openProject(alice, projectId)
}

/** The stored list, as another install reads it. */
async function storedConfig(): Promise<ConfigItem[]> {
  return (await standIn().call(alice, 'GET', `/projects/${project.id}/config`)).json()
}

/** Replaces the stored list, as a save on another install does. */
async function storeRemotely(items: ConfigItem[]) {
  const saved = await standIn().call(alice, 'PUT', `/projects/${project.id}/config`, { items })
  if (!saved.ok) throw new Error(`saving the configuration: ${saved.status}`)
}

/** The bodies of the editor's saves, in order. */
const saves = () =>
  standIn().bodiesOf(`PUT /projects/${project.id}/config`) as Array<{ items: ConfigItem[]; expectedChecksum: string }>

let project: Awaited<ReturnType<typeof aliceProject>>['project']
let projectKey: string
const writeText = vi.fn<(text: string) => Promise<void>>()

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  writeText.mockReset().mockResolvedValue()
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
  ;({ project, projectKey } = await aliceProject())
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

/** One stored item under the project key as the test opened it. */
async function plainItem(name: string, value: string): Promise<ConfigItem> {
  const encrypted = await CryptoService.encryptValue(projectKey, value)
  return { id: name.toLowerCase(), projectId: project.id, name, value: encrypted, sensitive: false, position: 0 }
}

/** Alice is the organization's only admin: her rotation commits at once. */
async function rotateProjectKey() {
  const rotation = await buildRotation(
    project,
    projectKey,
    CryptoService.generateProjectKey(),
    useProjectKeys().decryptTeamKeyFromTeam,
  )
  await RotationService.initiateRotation(project.id, rotation)
}

/** The project record and key as the project screen reads them after a rotation. */
async function rotatedProject() {
  const fresh = await ProjectService.getProject(project.id)
  const { projectKey: newKey } = await useProjectKeys().decryptProjectKeys(fresh)
  return { fresh, newKey }
}

async function openEditor(props: Record<string, unknown> = {}) {
  const wrapper = mount(ProjectConfig, {
    props: { project, decryptedKey: projectKey, localImportItems: null, syncMode: false, ...props },
    attachTo: document.body,
  })
  await settle()
  return wrapper
}

const byTestId = (id: string) => document.querySelector(`[data-testid="${id}"]`) as HTMLElement | null
const buttonNamed = (name: string) =>
  [...document.querySelectorAll('button')].find(
    (b) => b.getAttribute('aria-label') === name || b.textContent?.trim() === name,
  ) as HTMLButtonElement
async function click(name: string) {
  buttonNamed(name).click()
  await flushPromises()
}
/** Waits for work that runs real crypto, which takes more than a turn of the microtask queue. */
async function settle() {
  await flushPromises()
  await vi.waitFor(() => {
    expect(buttonNamed('Saving...') ?? buttonNamed('Syncing...')).toBeUndefined()
    expect(byTestId('config-loading')).toBeNull()
  })
  await flushPromises()
}
async function save(name = 'Save') {
  await click(name)
  await settle()
}
const dialogButton = (text: string) =>
  [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent?.trim() === text) as HTMLElement
async function addItemNamed(text: string) {
  await click('Add Item')
  const name = document.getElementById('itemName') as HTMLInputElement
  name.value = text
  name.dispatchEvent(new Event('input'))
  await flushPromises()
  dialogButton('Add Item').click()
  await flushPromises()
}
async function pasteAndImport(text: string) {
  const area = byTestId('config-empty')!.querySelector('textarea')!
  area.value = text
  area.dispatchEvent(new Event('input'))
  await flushPromises()
  await click('Import .env')
}
const shownNames = () => [...document.querySelectorAll('[data-testid="item-name"]')].map((n) => n.textContent)
async function storedValues() {
  const stored = await storedConfig()
  return (await decryptConfigItems(projectKey, stored)).map((i) => [i.name, i.value])
}

describe('loading', () => {
  it('shows a failed load with Retry instead of an importable empty list, and never saves it', async () => {
    const getConfig = vi.spyOn(ProjectService, 'getConfig').mockRejectedValueOnce(new ApiError('Server error', 500))
    await openEditor()
    expect(byTestId('config-load-error')!.textContent).toContain('Failed to load config: ApiError: Server error')
    expect(byTestId('config-empty')).toBeNull()
    expect(buttonNamed('Import .env')).toBeUndefined()
    await click('Retry')
    await settle()
    expect(getConfig).toHaveBeenCalledTimes(2)
    expect(byTestId('config-load-error')).toBeNull()
    expect(byTestId('config-empty')).not.toBeNull()
  })

  it('merges review entries that arrive before the first load into the loaded list, as changes', async () => {
    await storeRemotely([
      {
        id: 'x',
        projectId: project.id,
        name: 'A',
        value: await CryptoService.encryptValue(projectKey, 'old'),
        sensitive: false,
        position: 0,
      },
    ])
    const wrapper = await openEditor({
      localImportItems: [
        { name: 'A', value: 'new' },
        { name: 'B', value: 'b' },
      ],
      syncMode: true,
    })
    expect(shownNames()).toEqual(['A', 'B'])
    expect(byTestId('unsaved-changes')).not.toBeNull()
    expect(byTestId('review-banner')!.textContent).toContain('Reviewing local changes.')
    expect(buttonNamed('Save & Sync').disabled).toBe(false)
    wrapper.unmount()
  })
})

describe('saving', () => {
  it('stores every value encrypted, renumbered, and shows the list as saved', async () => {
    await openEditor()
    await pasteAndImport('B=2\nA="one two"')
    expect(shownNames()).toEqual(['B', 'A'])
    await save()
    const sent = saves().at(-1)!
    expect(sent.expectedChecksum).toBe(project.configChecksum)
    expect(JSON.stringify(sent)).not.toContain('one two')
    expect(await storedValues()).toEqual([
      ['B', '2'],
      ['A', 'one two'],
    ])
    expect(byTestId('unsaved-changes')).toBeNull()
    expect(buttonNamed('Save').disabled).toBe(true)
  })

  it('marks an item it could not decrypt, masked or not, leaves it out of copies and saves, and clears the refusal once it is gone', async () => {
    const otherKey = CryptoService.generateAesKey()
    await storeRemotely([
      {
        id: 'x',
        projectId: project.id,
        name: 'BROKEN',
        value: await CryptoService.encryptValue(otherKey, 'v'),
        sensitive: true,
        position: 0,
      },
      {
        id: 't',
        projectId: project.id,
        name: 'TYPED',
        value: await CryptoService.encryptValue(projectKey, '[DECRYPTION FAILED]'),
        sensitive: false,
        position: 1,
      },
    ])
    const before = standIn().changes().length
    await openEditor()
    expect(
      [...document.querySelectorAll('[data-testid="item-unreadable"]')].map(
        (n) => n.closest('[data-testid="config-item-row"]')!.querySelector('[data-testid="item-name"]')!.textContent,
      ),
    ).toEqual(['BROKEN'])

    await click('Copy as .env')
    expect(writeText).toHaveBeenCalledWith('TYPED="[DECRYPTION FAILED]"')
    expect(byTestId('copy-notices')!.textContent).toContain(
      'Left out of the copied text: "BROKEN". Their values could not be decrypted',
    )

    await addItemNamed('NEW')
    await save()
    expect(byTestId('config-error')!.textContent).toContain('Failed to save: Error: Cannot save "BROKEN"')
    expect(standIn().changes().length).toBe(before)

    document.querySelector<HTMLElement>('[data-testid="config-item-row"] button[aria-label="Delete item"]')!.click()
    await flushPromises()
    expect(byTestId('config-error')).toBeNull()
    await save()
    expect(await storedValues()).toEqual([
      ['TYPED', '[DECRYPTION FAILED]'],
      ['NEW', ''],
    ])
  })

  it('asks for the new key instead of showing every value unreadable when the key was rotated before it opened', async () => {
    await storeRemotely([await plainItem('A', 'one')])
    await rotateProjectKey()
    // The project screen still holds the record and the key of before the rotation.
    const wrapper = mount(ProjectConfig, {
      props: { project, decryptedKey: projectKey, localImportItems: null, syncMode: false },
      attachTo: document.body,
    })
    await vi.waitFor(() => expect(wrapper.emitted('keyRotated')).toEqual([[]]))
    await flushPromises()
    expect(byTestId('config-loading')).not.toBeNull()

    const { fresh, newKey } = await rotatedProject()
    await wrapper.setProps({ project: fresh, decryptedKey: newKey })
    await settle()
    expect(shownNames()).toEqual(['A'])
    expect(document.querySelector('[data-testid="config-item-row"]')!.textContent).toContain('one')
    wrapper.unmount()
  })

  it('refuses a save under a key rotated meanwhile, then keeps the edits on the list read under the new key', async () => {
    await storeRemotely([await plainItem('A', 'one')])
    const wrapper = await openEditor()
    await addItemNamed('NEW')
    await rotateProjectKey()
    const rotated = await storedConfig()
    await save()
    expect(byTestId('config-error')!.textContent).toContain(KEY_ROTATED_MESSAGE)
    expect(wrapper.emitted('keyRotated')).toEqual([[]])
    expect(await storedConfig()).toEqual(rotated)

    const { fresh, newKey } = await rotatedProject()
    const reread = vi.spyOn(ProjectService, 'getConfig')
    await wrapper.setProps({ project: fresh, decryptedKey: newKey })
    // Save stays disabled while the list is read again.
    expect(buttonNamed('Save').disabled).toBe(true)
    await vi.waitFor(() => expect(buttonNamed('Save').disabled).toBe(false))
    expect(reread).toHaveBeenCalledOnce()
    expect(shownNames()).toEqual(['A', 'NEW'])
    expect(byTestId('config-error')!.textContent).toContain(KEY_ROTATED_MESSAGE)
    await save()
    projectKey = newKey
    expect(await storedValues()).toEqual([
      ['A', 'one'],
      ['NEW', ''],
    ])
    wrapper.unmount()
  })

  it('on a concurrent save keeps every edit, and re-applies them by id onto the fresh list', async () => {
    const encrypt = (value: string) => CryptoService.encryptValue(projectKey, value)
    await storeRemotely([
      { id: 'keep', projectId: project.id, name: 'KEEP', value: await encrypt('k'), sensitive: false, position: 0 },
      { id: 'gone', projectId: project.id, name: 'GONE', value: await encrypt('g'), sensitive: false, position: 1 },
    ])
    await openEditor()
    // Someone else adds an item meanwhile.
    const theirs = await storedConfig()
    theirs.push({
      id: 'theirs',
      projectId: project.id,
      name: 'THEIRS',
      value: await encrypt('t'),
      sensitive: false,
      position: 2,
    })
    await storeRemotely(theirs)

    const rows = document.querySelectorAll('[data-testid="config-item-row"]')
    ;(rows[1]!.querySelector('button[aria-label="Delete item"]') as HTMLElement).click()
    await flushPromises()
    await pasteAndImportHeader('MINE=m')
    await save()
    expect(byTestId('config-error')!.textContent).toContain(
      "Someone else saved this project's configuration meanwhile.",
    )
    expect(shownNames()).toEqual(['KEEP', 'MINE'])
    expect(await storedValues()).toEqual([
      ['KEEP', 'k'],
      ['GONE', 'g'],
      ['THEIRS', 't'],
    ])

    await click('Reload and re-apply my changes')
    // Their item keeps its place; mine keeps the place it was given, the deleted one stays gone.
    await vi.waitFor(() => expect(shownNames()).toEqual(['KEEP', 'MINE', 'THEIRS']))
    expect(byTestId('config-error')).toBeNull()
    await save()
    expect(await storedValues()).toEqual([
      ['KEEP', 'k'],
      ['MINE', 'm'],
      ['THEIRS', 't'],
    ])
  })
})

describe('re-applying after a concurrent save', () => {
  const rowNamed = (name: string) =>
    [...document.querySelectorAll('[data-testid="config-item-row"]')].find(
      (row) => row.querySelector('[data-testid="item-name"]')!.textContent === name,
    ) as HTMLElement
  async function setField(name: string, fields: Record<string, unknown>) {
    const stored = (await storedConfig()) as unknown as Record<string, unknown>[]
    const at = stored.findIndex((one) => one.name === name)
    const next = { ...stored[at], ...fields }
    if (typeof fields.value === 'string') next.value = await CryptoService.encryptValue(projectKey, fields.value)
    stored[at] = next
    await storeRemotely(stored as never)
  }
  async function editValue(name: string, value: string) {
    rowNamed(name).querySelector<HTMLElement>('button[aria-label="Edit settings"]')!.click()
    await flushPromises()
    const area = rowNamed(name).querySelector('textarea')!
    area.value = value
    area.dispatchEvent(new Event('input'))
    await flushPromises()
  }

  it("keeps both members' edits of one item, and waits for a choice where both changed the same field", async () => {
    const encrypt = (value: string) => CryptoService.encryptValue(projectKey, value)
    await storeRemotely([
      { id: 'q', projectId: project.id, name: 'QUOTED', value: await encrypt('old'), sensitive: false, position: 0 },
      { id: 'h', projectId: project.id, name: 'HOST', value: await encrypt('h0'), sensitive: false, position: 1 },
    ])
    await openEditor()
    // The other member changes both values; this user flips QUOTED's sensitivity and also edits HOST's value.
    await setField('QUOTED', { value: 'theirs' })
    await setField('HOST', { value: 'h-theirs' })
    rowNamed('QUOTED').querySelector<HTMLElement>('button[aria-label="Edit settings"]')!.click()
    await flushPromises()
    rowNamed('QUOTED').querySelector<HTMLElement>('[role="switch"][id^="sensitive-"]')!.click()
    await flushPromises()
    await editValue('HOST', 'h-mine')
    await save()
    expect(byTestId('config-error')!.textContent).toContain(
      "Someone else saved this project's configuration meanwhile.",
    )

    await click('Reload and re-apply my changes')
    await vi.waitFor(() => expect(byTestId('config-conflicts')).not.toBeNull())
    const conflicts = [...document.querySelectorAll('[data-testid="config-conflict"]')]
    expect(conflicts.map((one) => one.getAttribute('aria-label'))).toEqual(['Conflict in HOST'])
    expect(conflicts[0]!.textContent).toContain('h-mine')
    expect(conflicts[0]!.textContent).toContain('h-theirs')
    expect(rowNamed('HOST').querySelector('[data-testid="item-status"]')!.getAttribute('aria-label')).toBe('Conflict')
    expect(buttonNamed('Save').disabled).toBe(true)

    ;(conflicts[0]!.querySelectorAll('button')[0] as HTMLElement).click() // Keep mine
    await flushPromises()
    expect(byTestId('config-conflicts')).toBeNull()
    expect(document.activeElement).toBe(buttonNamed('Save'))
    await save()
    const stored = await decryptConfigItems(projectKey, await storedConfig())
    expect(stored.map(({ name, value, sensitive }) => [name, value, sensitive])).toEqual([
      ['QUOTED', 'theirs', true],
      ['HOST', 'h-mine', false],
    ])
  })
})

async function pasteAndImportHeader(text: string) {
  await click('Import .env')
  const area = document.querySelector('[role="dialog"] textarea') as HTMLTextAreaElement
  area.value = text
  area.dispatchEvent(new Event('input'))
  await flushPromises()
  dialogButton('Import').click()
  await flushPromises()
}

describe('Save & Sync', () => {
  it('leaves a name that two items hold as it is on both, and says so until the names differ', async () => {
    const stored = async (id: string, value: string, position: number) => ({
      id,
      projectId: project.id,
      name: 'NEW_SHARED',
      value: await CryptoService.encryptValue(projectKey, value),
      sensitive: false,
      position,
    })
    await storeRemotely([await stored('a', 'added-by-A', 0), await stored('b', 'added-by-B', 1)])
    vi.spyOn(FileMappingService, 'getMapping').mockResolvedValue(null)
    const wrapper = await openEditor({
      localImportItems: [
        { name: 'NEW_SHARED', value: 'added-by-B' },
        { name: 'UNRELATED', value: 'u' },
      ],
      syncMode: true,
    })
    expect(byTestId('review-notices')!.textContent).toBe(
      'NEW_SHARED is the name of 2 items in Kovra: rename one to sync it.',
    )
    await save('Save & Sync')
    expect(await storedValues()).toEqual([
      ['NEW_SHARED', 'added-by-A'],
      ['NEW_SHARED', 'added-by-B'],
      ['UNRELATED', 'u'],
    ])
    expect(wrapper.emitted('syncComplete')).toEqual([[[]]])
  })

  it('keeps review mode and says so in the page when the file cannot be written, and writes it on the next try', async () => {
    vi.spyOn(FileMappingService, 'getMapping').mockResolvedValue({
      projectId: project.id,
      filePath: '/nowhere/.env',
      lastLocalChecksum: '',
      lastRemoteChecksum: '',
      linkedAt: '2026-01-01T00:00:00.000Z',
      devicePublicKey: 'pk',
    })
    const write = vi
      .spyOn(FileMappingService, 'writeToLocalFile')
      .mockRejectedValueOnce('Failed to write file: Permission denied (os error 13)')
      .mockResolvedValueOnce('checksum')
    const updateSyncState = vi.spyOn(FileMappingService, 'updateSyncState').mockResolvedValue()
    const wrapper = await openEditor({ localImportItems: [{ name: 'A', value: '1' }], syncMode: true })
    await save('Save & Sync')
    expect(await storedValues()).toEqual([['A', '1']])
    expect(updateSyncState).not.toHaveBeenCalled()
    expect(byTestId('config-error')!.textContent).toBe(
      'Failed to save and sync: Failed to write file: Permission denied (os error 13). The configuration itself was saved to Kovra.',
    )
    expect(wrapper.emitted('syncComplete')).toBeUndefined()

    const savedBefore = saves().length
    expect(buttonNamed('Save & Sync').disabled).toBe(false)
    await save('Save & Sync')
    expect(write).toHaveBeenCalledTimes(2)
    expect(saves()).toHaveLength(savedBefore) // only the file is written again
    expect(updateSyncState).toHaveBeenCalledWith(project.id, 'checksum', expect.any(String))
    expect(wrapper.emitted('syncComplete')).toHaveLength(1)
  })
})

describe('Copy as .env', () => {
  it('copies in the shown category order, tells which names were left out, and confirms only on success', async () => {
    await openEditor()
    await pasteAndImport('Z=z\nA=a')
    await addItemNamed('BAD=NAME')
    await click('Copy as .env')
    expect(writeText).toHaveBeenCalledWith('Z=z\nA=a')
    expect(buttonNamed('Copied!')).toBeDefined()
    expect(byTestId('copy-notices')!.textContent).toContain('Left out of the copied text: "BAD=NAME"')

    writeText.mockRejectedValue(new Error('denied'))
    await new Promise((resolve) => setTimeout(resolve, 2100))
    await flushPromises()
    await click('Copy as .env')
    expect(buttonNamed('Copied!')).toBeUndefined()
    expect(byTestId('copy-notices')).toBeNull()
  })
})

describe('from the keyboard', () => {
  const handleOf = (label: string) => buttonNamed(`Reorder ${label}`)
  async function press(target: HTMLElement, key: string, altKey = true) {
    target.focus()
    target.dispatchEvent(new KeyboardEvent('keydown', { key, altKey, bubbles: true, cancelable: true }))
    await flushPromises()
  }
  const storedOrder = async () =>
    (await storedConfig()).sort((a, b) => a.position - b.position).map((item) => [item.name, item.position])

  it('moves an item with Alt+Arrow on its handle, keeps the focus there, and saves the order it shows', async () => {
    await openEditor()
    await pasteAndImport('A=1\nB=2\nC=3')
    for (const [key, altKey] of [
      ['ArrowUp', true],
      ['ArrowUp', true],
      ['ArrowUp', true], // already first: stays
      ['ArrowDown', false], // no Alt: no move
    ] as const)
      await press(handleOf('C'), key, altKey)
    expect(shownNames()).toEqual(['C', 'A', 'B'])
    expect(document.activeElement).toBe(handleOf('C'))

    buttonNamed('Save').focus()
    await save()
    expect(await storedOrder()).toEqual([
      ['C', 0],
      ['A', 1],
      ['B', 2],
    ])
    // Save is disabled with nothing left to save; the focus stays in the editor.
    expect(document.activeElement).toBe(byTestId('config-count'))
  })

  it('moves categories and the items inside one as a drop would, renumbering every position', async () => {
    await storeRemotely([
      { ...(await plainItem('X', 'x')), position: 0, category: 'one' },
      { ...(await plainItem('Y', 'y')), position: 1, category: 'one' },
      { ...(await plainItem('Z', 'z')), position: 2, category: 'two' },
    ])
    await openEditor()
    await press(handleOf('category one'), 'ArrowDown')
    expect([...document.querySelectorAll('[data-testid="category-name"]')].map((name) => name.textContent)).toEqual([
      'two',
      'one',
    ])
    const one = [...document.querySelectorAll('[data-testid="config-category"]')].find((block) =>
      block.textContent?.includes('one'),
    )!
    one.querySelector<HTMLButtonElement>('button[aria-expanded]')!.click()
    await flushPromises()
    await press(handleOf('X'), 'ArrowDown')
    await save()
    expect(await storedOrder()).toEqual([
      ['Z', 0],
      ['Y', 1],
      ['X', 2],
    ])
  })
})
