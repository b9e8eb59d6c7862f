// The configuration editor and its rows mounted on a page, for the editor's benchmarks (which run
// outside the interface's root and cannot import its packages themselves).
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import type { ConfigItem } from '@/api/records'
import ConfigItemRow from '@/views/projects/editor/ConfigItemRow.vue'
import ProjectConfig from '@/views/projects/editor/ProjectConfig.vue'
import SortableContainer from '@/views/projects/editor/SortableContainer.vue'

const rowsShown = () => document.querySelectorAll('[data-testid="config-item-row"]').length

/** Mounts the editor, waits until `count` rows show, and unmounts it. */
export async function openEditor(projectId: string, key: string, count: number): Promise<void> {
  setActivePinia(createPinia())
  const project = {
    id: projectId,
    name: projectId,
    organizationId: 'o',
    teamId: 't',
    configChecksum: '',
    encryptedProjectKey: '',
    canEdit: true,
  }
  const wrapper = mount(ProjectConfig, {
    props: { project, decryptedKey: key, localImportItems: null, syncMode: false },
    attachTo: document.body,
  })
  const deadline = Date.now() + 20000
  while (rowsShown() !== count) {
    if (Date.now() > deadline)
      throw new Error(`${rowsShown()} rows after 20 s: ${document.body.textContent?.slice(0, 200)}`)
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
  wrapper.unmount()
}

/** Mounts the editor's flat list of rows over decrypted items, renders once, and unmounts it. */
export async function renderRows(items: ConfigItem[], key: string): Promise<void> {
  setActivePinia(createPinia())
  const RowList = defineComponent({
    setup: () => () =>
      h(
        SortableContainer<ConfigItem>,
        { modelValue: items, itemKey: 'id', handle: '.drag-handle' },
        {
          item: ({ element }: { element: ConfigItem }) =>
            h(ConfigItemRow, {
              modelValue: element,
              decryptedKey: key,
              isAdded: false,
              isModified: false,
              hasSecretManagerConfigs: false,
              categories: [],
            }),
        },
      ),
  })
  const wrapper = mount(RowList, { attachTo: document.body })
  await nextTick()
  if (rowsShown() !== items.length) throw new Error('rows missing')
  wrapper.unmount()
}
