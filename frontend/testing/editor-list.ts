// The editor's working list and its category model, for the save benchmark (which runs outside the
// interface's root and cannot import its packages itself).
import { ref } from 'vue'
import type { ConfigItem } from '@/api/records'
import { useConfigCategories } from '@/views/projects/editor/use-config-categories'

export function editorList(items: ConfigItem[]) {
  const working = ref(items)
  return { working, ...useConfigCategories(working) }
}
