// How the command list matches what is typed.
import { useFilter } from 'reka-ui'
import { computed, reactive, type Ref } from 'vue'

interface RegisteredItem {
  text: string
  groupId: string | undefined
}

/**
 * Which entries and groups a search shows: NFC, then a substring equal under the English search
 * collation at base sensitivity, so case and accents are ignored. Order is never changed.
 */
export function useCommandFilter(search: Ref<string>) {
  const { contains } = useFilter({ sensitivity: 'base' })
  const items = reactive(new Map<string, RegisteredItem>())

  const visible = computed(() => {
    const query = search.value
    const itemIds = new Set<string>()
    const groupIds = new Set<string>()
    for (const [id, item] of items) {
      if (query !== '' && !contains(item.text, query)) continue
      itemIds.add(id)
      if (item.groupId) groupIds.add(item.groupId)
    }
    return { itemIds, groupIds }
  })

  return {
    registerItem(id: string, text: string, groupId: string | undefined) {
      const known = items.get(id)
      // Re-registering an unchanged entry must not re-run the filter: entries register on every update.
      if (known?.text !== text || known.groupId !== groupId) items.set(id, { text, groupId })
    },
    unregisterItem: (id: string) => items.delete(id),
    isItemVisible: (id: string) => visible.value.itemIds.has(id),
    isGroupVisible: (id: string) => visible.value.groupIds.has(id),
    matchCount: computed(() => visible.value.itemIds.size),
  }
}
