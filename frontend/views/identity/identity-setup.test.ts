import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import type { DeviceRegistration, IdentityRequests, ListedDevice } from '@/api/identity-requests'
import {
  PHRASE_OF_ANOTHER_ACCOUNT,
  POLL_INTERVAL_MS,
  RESET_IDENTITY_QUESTION,
  useIdentitySetup,
} from './identity-setup'
import { MASTER_KEY_MISMATCH } from '@/crypto/sealed-master-key'

const DEVICE = { publicKey: 'device-pub', privateKey: 'device-priv' }
const VALID_PHRASE = 'valid words'

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status })

/** Keys "sealed" to the device are "sealed:" + key; a master key's public key is "pub:" + key. */
function fakeWorld() {
  let phraseCount = 0
  const state = {
    devices: [] as ListedDevice[] | 'fail' | 'throw',
    published: null as string | null,
    registerStatus: 200,
    deleteStatus: 200,
    registered: [] as DeviceRegistration[],
    listCalls: 0,
    listDelay: 0,
    saved: [] as string[],
    held: [] as string[],
    completed: 0,
    asked: [] as string[],
    confirmAnswer: true,
    deleteCalls: 0,
  }
  const requests: IdentityRequests = {
    async listDevices() {
      state.listCalls++
      if (state.listDelay) await new Promise((resolve) => setTimeout(resolve, state.listDelay))
      if (state.devices === 'throw') throw new TypeError('Load failed')
      return state.devices === 'fail' ? json({}, 500) : json(state.devices)
    },
    async registerDevice(body) {
      state.registered.push(body)
      return json({}, state.registerStatus)
    },
    deleteAllDevices: async () => {
      state.deleteCalls++
      return json({}, state.deleteStatus)
    },
    currentUser: async () => json({ publicKey: state.published }),
  }
  const setup = useIdentitySetup({
    requests,
    crypto: {
      async decryptKey(privateKey, sealed) {
        if (privateKey !== DEVICE.privateKey || !sealed.startsWith('sealed:')) throw new Error('authentication failed')
        return sealed.slice('sealed:'.length)
      },
      publicKeyOf: (key) => `pub:${key}`,
      encryptKey: async (publicKey, key) => `sealed-to-${publicKey}:${key}`,
    },
    identity: {
      generateRecoveryPhrase: () => `phrase ${++phraseCount}`,
      validateRecoveryPhrase: (phrase) => phrase === VALID_PHRASE,
      deriveMasterKey: async (phrase) => `mk(${phrase})`,
      setMasterKey: (key) => state.held.push(key),
    },
    deviceKeys: () => DEVICE,
    heldMasterPublicKey: () => null,
    confirm: async (question) => {
      state.asked.push(question)
      return state.confirmAnswer
    },
    saveMasterKey: async (key) => {
      state.saved.push(key)
    },
    writeClipboard: async () => {},
    onCompleted: () => state.completed++,
  })
  return { state, setup }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('registration check', () => {
  it.each([
    ['plain', 'sealed:mk'],
    ['wrapped as a JSON string', JSON.stringify('sealed:mk')],
  ])('an approved device completes at once (%s sealed key)', async (_form, encryptedMasterKey) => {
    const { state, setup } = fakeWorld()
    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey }]
    await setup.checkRegistration()
    expect(state).toMatchObject({ held: ['mk'], saved: ['mk'], completed: 1 })
    expect(setup.step.value).toBe('check')
  })

  it.each<[string, ListedDevice[] | 'fail' | 'throw', boolean]>([
    ['no devices', [], false],
    ['only other devices', [{ publicKey: 'other', encryptedMasterKey: 'sealed:x' }], true],
    ['a failed list', 'fail', false],
    ['no answer', 'throw', false],
  ])('%s leads to the options', async (_case, devices, existing) => {
    const { state, setup } = fakeWorld()
    state.devices = devices
    await setup.checkRegistration()
    expect(setup.step.value).toBe('options')
    expect(setup.hasExistingDevices.value).toBe(existing)
    expect(state.completed).toBe(0)
  })

  it('a sealed key that does not open shows the re-verify text and offers the options', async () => {
    const { state, setup } = fakeWorld()
    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey: 'garbage' }]
    await setup.checkRegistration()
    expect(setup.step.value).toBe('options')
    expect(setup.error.value).toBe('Failed to unlock identity. You may need to re-verify.')
  })

  it("refuses a master key that is not the account's published one and stores nothing", async () => {
    const { state, setup } = fakeWorld()
    state.published = 'pub:the-real-key'
    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey: 'sealed:an-impostor' }]
    await setup.checkRegistration()
    expect(setup.error.value).toBe(MASTER_KEY_MISMATCH)
    expect(state).toMatchObject({ held: [], saved: [], completed: 0 })

    state.published = 'pub:an-impostor'
    await setup.checkRegistration()
    expect(state.completed).toBe(1)
  })
})

describe('waiting for approval', () => {
  async function waiting() {
    const world = fakeWorld()
    world.state.devices = [{ publicKey: DEVICE.publicKey }]
    await world.setup.checkRegistration()
    return world
  }

  it('polls every 3000 ms, the first one 3000 ms after the start, until the key arrives', async () => {
    const { state, setup } = await waiting()
    expect(setup.step.value).toBe('waiting_approval')
    const afterCheck = state.listCalls
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1)
    expect(state.listCalls).toBe(afterCheck)
    await vi.advanceTimersByTimeAsync(1 + POLL_INTERVAL_MS)
    expect(state.listCalls).toBe(afterCheck + 2)

    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey: 'sealed:mk' }]
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS)
    expect(state).toMatchObject({ saved: ['mk'], completed: 1 })
    await vi.advanceTimersByTimeAsync(5 * POLL_INTERVAL_MS)
    expect(state.listCalls).toBe(afterCheck + 3)
  })

  it('overlapping slow polls complete once', async () => {
    const { state } = await waiting()
    state.listDelay = 2.5 * POLL_INTERVAL_MS
    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey: 'sealed:mk' }]
    await vi.advanceTimersByTimeAsync(6 * POLL_INTERVAL_MS)
    expect(state.listCalls).toBeGreaterThan(2)
    expect(state).toMatchObject({ saved: ['mk'], completed: 1 })
  })

  it('a failed unseal stops polling and returns to the options with the error', async () => {
    const { state, setup } = await waiting()
    state.devices = [{ publicKey: DEVICE.publicKey, encryptedMasterKey: 'garbage' }]
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS)
    expect(setup.step.value).toBe('options')
    expect(setup.error.value).toBe('Failed to decrypt master key: Error: authentication failed')
    const calls = state.listCalls
    await vi.advanceTimersByTimeAsync(3 * POLL_INTERVAL_MS)
    expect(state.listCalls).toBe(calls)
  })

  it.each([
    ['Cancel', (setup: ReturnType<typeof fakeWorld>['setup']) => setup.cancelWaiting()],
    ['leaving the screen', (setup: ReturnType<typeof fakeWorld>['setup']) => setup.dispose()],
  ])('%s stops the timer', async (_case, leave) => {
    const { state, setup } = await waiting()
    leave(setup)
    const calls = state.listCalls
    await vi.advanceTimersByTimeAsync(3 * POLL_INTERVAL_MS)
    expect(state.listCalls).toBe(calls)
  })

  it('the screen going away stops the timer of its scope', async () => {
    const scope = effectScope()
    const world = scope.run(() => fakeWorld())!
    world.state.devices = [{ publicKey: DEVICE.publicKey }]
    await world.setup.checkRegistration()
    scope.stop()
    const calls = world.state.listCalls
    await vi.advanceTimersByTimeAsync(3 * POLL_INTERVAL_MS)
    expect(world.state.listCalls).toBe(calls)
  })
})

describe('the buttons', () => {
  it('requesting approval registers without a key and waits; a refused one says why', async () => {
    const { state, setup } = fakeWorld()
    setup.deviceName.value = 'Laptop'
    state.registerStatus = 500
    await setup.requestApproval()
    expect(setup.error.value).toBe('Failed to request approval: Failed to register device')
    state.registerStatus = 201
    await setup.requestApproval()
    expect(state.registered.at(-1)).toEqual({ name: 'Laptop', publicKey: DEVICE.publicKey })
    expect(setup.step.value).toBe('waiting_approval')
    expect(setup.busy.value).toBe(false)
    setup.dispose()
  })

  it('a new identity seals the key to this device and registers under the name as typed, even empty', async () => {
    const { state, setup } = fakeWorld()
    setup.newIdentity()
    const first = setup.generatedPhrase.value
    setup.back()
    setup.newIdentity()
    expect(setup.generatedPhrase.value).not.toBe(first)

    setup.deviceName.value = ''
    await setup.confirmNewPhrase()
    const masterKey = `mk(${setup.generatedPhrase.value})`
    expect(state.registered).toEqual([
      { name: '', publicKey: DEVICE.publicKey, encryptedMasterKey: `sealed-to-${DEVICE.publicKey}:${masterKey}` },
    ])
    expect(state).toMatchObject({ held: [masterKey], saved: [masterKey], completed: 1 })
  })

  it('a refused registration returns to its step with the message, keeping nothing', async () => {
    const { state, setup } = fakeWorld()
    state.registerStatus = 400
    setup.newIdentity()
    await setup.confirmNewPhrase()
    expect([setup.step.value, setup.error.value, setup.busy.value]).toEqual([
      'generate',
      'Failed to register device',
      false,
    ])
    expect(state.held).toEqual([])
  })

  it("recovery checks the phrase as typed, and that it is the account's, before anything is sent", async () => {
    const { state, setup } = fakeWorld()
    setup.startRecovery()
    setup.typedPhrase.value = `${VALID_PHRASE} `
    await setup.verifyPhrase()
    expect(setup.error.value).toBe('Invalid recovery phrase. Please check your words.')
    expect(state.registered).toEqual([])

    state.published = 'pub:mk(the account phrase)'
    setup.typedPhrase.value = VALID_PHRASE
    await setup.verifyPhrase()
    expect(setup.error.value).toBe(PHRASE_OF_ANOTHER_ACCOUNT)
    expect(setup.step.value).toBe('recover')
    expect(state).toMatchObject({ registered: [], held: [], saved: [], completed: 0 })

    state.published = `pub:mk(${VALID_PHRASE})`
    await setup.verifyPhrase()
    expect(state.saved).toEqual([`mk(${VALID_PHRASE})`])
  })

  it('reset asks first, then deletes every device before showing a phrase; a refusal says why', async () => {
    const { state, setup } = fakeWorld()
    state.confirmAnswer = false
    await setup.resetIdentity()
    expect(state.asked).toEqual([RESET_IDENTITY_QUESTION])
    expect([state.deleteCalls, setup.generatedPhrase.value]).toEqual([0, ''])

    state.confirmAnswer = true
    state.deleteStatus = 500
    await setup.resetIdentity()
    expect(setup.error.value).toBe('Reset failed: Failed to delete existing devices')
    expect(setup.generatedPhrase.value).toBe('')
    state.deleteStatus = 204
    await setup.resetIdentity()
    expect(setup.step.value).toBe('generate')
    expect(setup.generatedPhrase.value).not.toBe('')
  })
})
