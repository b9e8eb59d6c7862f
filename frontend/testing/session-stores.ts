// Session stores for tests that route the service classes to the per-user service. Kept apart from the
// workspace builder: the mocked stores must not import the key chain, which imports them.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { perUserService } from './per-user-service'

/** A signed-in session whose user is whoever the per-user service acts as. */
export function authStoreModule() {
  return {
    useAuthStore: defineStore('auth', () => {
      const acting = perUserService.users.get(perUserService.actingAs)
      const user = ref(acting ? { id: acting.id, name: acting.name, email: acting.email } : null)
      return { user, isAuthenticated: ref(true), logout: () => {} }
    }),
  }
}

export function vaultStoreModule() {
  return { useVaultStore: defineStore('vault', () => ({ status: ref('unlocked'), reset: () => {} })) }
}
