// The state a command list shares with its input and items.
import { createContext } from 'reka-ui'
import type { Ref } from 'vue'

export interface CommandContext {
  search: Ref<string>
  registerItem(id: string, text: string, groupId: string | undefined): void
  unregisterItem(id: string): void
  isItemVisible(id: string): boolean
  isGroupVisible(id: string): boolean
  matchCount: Ref<number>
}

export const [injectCommandContext, provideCommandContext] = createContext<CommandContext>('Command')
export const [injectCommandGroupContext, provideCommandGroupContext] = createContext<{ id: string }>('CommandGroup')
