// A configuration item for list tests: its name is its id in capitals, its value "v-" and the id.
import type { ConfigItem } from '@/api/records'

export const configItem = (id: string, fields: Partial<ConfigItem> = {}): ConfigItem => ({
  id,
  projectId: 'p1',
  name: id.toUpperCase(),
  value: `v-${id}`,
  sensitive: false,
  position: 0,
  ...fields,
})
