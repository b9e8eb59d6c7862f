import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { FileMappingService } from '@/sync/file-mapping-service'
import { useAuthStore } from '@/stores/auth-store'
import { FakeBridge } from './fake-bridge'
import { FakeService, json } from './fake-service'

/** New stores, empty web storage, a fake bridge and a fake service; console output is captured for checks. */
export function freshInterface() {
  setActivePinia(createPinia())
  localStorage.clear()
  FileMappingService.forgetStore()
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  return { bridge: new FakeBridge().install(), service: new FakeService().install() }
}

export const TEST_USER = { id: 'u1', name: 'Ann', email: 'ann@example.com' }

export const tokenAnswer = (accessToken: string, refreshToken: string, user: object | undefined = TEST_USER) => ({
  accessToken,
  expiresIn: 3600,
  refreshToken,
  user,
})

/** Signs in by a linking code, as a first run does: the refresh token waits in memory. */
export async function signInWithCode(service: FakeService, accessToken = 'a1') {
  service.on('POST /auth/exchange', () => json(tokenAnswer(accessToken, 'r1')))
  const auth = useAuthStore()
  if (!(await auth.exchangeLinkingCode('abcd-1234-ef56'))) throw new Error('sign-in failed')
  service.requests.length = 0
  return auth
}
