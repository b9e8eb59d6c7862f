import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { toast } from '@/ui/toaster'
import type { OrganizationUser } from '@/api/records'
import { CryptoService } from '@/crypto/crypto-service'
import { MasterKeyService } from '@/crypto/master-key-service'
import type { FakeService } from '@/testing/fake-service'
import { json } from '@/testing/fake-service'
import { freshInterface, signInWithCode } from '@/testing/fresh-interface'
import CreateTeamDialog from './CreateTeamDialog.vue'
import OrganizationTeams from './OrganizationTeams.vue'
import OrganizationUsers from './OrganizationUsers.vue'
import { renderedInPlace } from '@/testing/rendered-in-place'

/** The service's side: the admin's sealed organization key, and every role change sent. */
const service = { sealedOrganizationKey: '', updates: [] as unknown[] }
let transport: FakeService
vi.mock('@/ui/toaster', () => ({ toast: { success: vi.fn() } }))

// The dialogs' look is not under test: render every primitive as a plain container of its slot.
const stubs = renderedInPlace(
  'DialogRoot',
  'DialogContent',
  'DialogHeader',
  'DialogTitle',
  'DialogDescription',
  'DialogFooter',
  'SelectRoot',
  'SelectTrigger',
  'SelectValue',
  'SelectContent',
  'SelectItem',
  'Avatar',
  'AvatarImage',
  'AvatarFallback',
)

const admin = CryptoService.generateKeyPair()
const member = CryptoService.generateKeyPair()
const organizationKey = CryptoService.generateAesKey()

function user(role: string, publicKey?: string): OrganizationUser {
  return { id: 'user-bob', name: 'Bob', email: 'bob@example.test', role, publicKey }
}

beforeEach(async () => {
  ;({ service: transport } = freshInterface())
  await signInWithCode(transport)
  transport.on('GET /organizations/org-1', () =>
    json({
      organization: { id: 'org-1', name: 'Acme' },
      role: 'admin',
      ...(service.sealedOrganizationKey && { encryptedOrganizationKey: service.sealedOrganizationKey }),
    }),
  )
  transport.on('PUT /organizations/org-1/members/user-bob', ({ body }) => {
    service.updates.push(JSON.parse(String(body)))
    return json({})
  })
  MasterKeyService.setMasterKey(admin.privateKey)
  service.sealedOrganizationKey = await CryptoService.encryptKey(admin.publicKey, organizationKey)
  service.updates.length = 0
  vi.mocked(toast.success).mockClear()
})

describe('changing an organization role', () => {
  async function chooseRole(current: OrganizationUser, role: string) {
    const wrapper = mount(OrganizationUsers, {
      props: { organizationId: 'org-1', users: [current], canEdit: true },
      global: { stubs },
    })
    wrapper.findComponent({ name: 'SelectRoot' }).vm.$emit('update:modelValue', role)
    // Sealing runs on WebCrypto, which settles outside the microtask queue: wait for the outcome.
    await vi.waitFor(() => {
      const ended =
        vi.mocked(toast.success).mock.calls.length > 0 || wrapper.find('[data-testid="users-error"]').exists()
      if (!ended) throw new Error('the role change is still running')
    })
    return wrapper
  }

  it('seals the organization key to a member raised to admin', async () => {
    await chooseRole(user('member', member.publicKey), 'admin')
    const [body] = service.updates as Array<{ role: string; encryptedOrganizationKey: string }>
    expect(body!.role).toBe('admin')
    expect(await CryptoService.decryptKey(member.privateKey, body!.encryptedOrganizationKey)).toBe(organizationKey)
  })

  it.each([
    ['admin', 'member'],
    ['admin', 'owner'],
    ['owner', 'admin'],
  ])('sends only the role from %s to %s', async (from, to) => {
    await chooseRole(user(from, member.publicKey), to)
    expect(service.updates).toEqual([{ role: to }])
  })

  it('refuses a promotion of a member without keys and shows why', async () => {
    const wrapper = await chooseRole(user('member'), 'owner')
    expect(service.updates).toEqual([])
    expect(wrapper.get('[data-testid="users-error"]').text()).toBe('User has not set up encryption keys')
  })
})

describe('creating a team', () => {
  it('shows a key-chain failure in the dialog and leaves its busy state', async () => {
    service.sealedOrganizationKey = ''
    const wrapper = mount(OrganizationTeams, {
      props: { organizationId: 'org-1', teams: [], users: [], canEdit: true },
      global: { stubs },
    })
    await wrapper.get('[data-testid="new-team"]').trigger('click')
    await wrapper.get('[data-testid="team-name"]').setValue('Backend')
    await wrapper.get('[data-testid="create-team-submit"]').trigger('click')
    await vi.waitFor(() => wrapper.get('[data-testid="create-team-error"]'))

    const dialog = wrapper.findComponent(CreateTeamDialog)
    expect(dialog.get('[data-testid="create-team-error"]').text()).toBe(
      'Cannot create team: Organization Master Key missing or inaccessible.',
    )
    const submit = dialog.get('[data-testid="create-team-submit"]')
    expect(submit.text()).toBe('Create Team')
    expect(submit.attributes('disabled')).toBeUndefined()
    expect(transport.sent('POST /teams')).toEqual([])
  })
})
