import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { entropyToMnemonic } from '@scure/bip39'
import { wordlist } from '@scure/bip39/wordlists/english.js'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { bytesToHex } from '@/platform/bytes'
import { CryptoService } from './crypto-service'
import { MASTER_KEY_MEMORY, MasterKeyService, recoveryPhraseSeed } from './master-key-service'

type Vector = [entropy: string, mnemonic: string, seed: string, xprv: string]
const vectors: Vector[] = JSON.parse(
  readFileSync(resolve(__dirname, '../../tests/fixtures/bip39/vectors.json'), 'utf8'),
).english

const ABANDON = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about'
const hex = (text: string) => Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16))

afterEach(() => MasterKeyService.clear())

describe('BIP39 vectors (English, passphrase "TREZOR")', () => {
  it.each(vectors)('%s', async (entropy, mnemonic, seed) => {
    expect(entropyToMnemonic(hex(entropy), wordlist)).toBe(mnemonic)
    expect(MasterKeyService.validateRecoveryPhrase(mnemonic)).toBe(true)
    expect(bytesToHex(await recoveryPhraseSeed(mnemonic, 'TREZOR'))).toBe(seed)
  })

  it('uses the empty passphrase for the master key seed', async () => {
    expect(bytesToHex(await recoveryPhraseSeed(ABANDON))).toBe(
      '5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4',
    )
  })
})

describe('recovery phrase', () => {
  it('generates 12 valid words', () => {
    const phrase = MasterKeyService.generateRecoveryPhrase()
    expect(phrase.split(' ')).toHaveLength(12)
    expect(MasterKeyService.validateRecoveryPhrase(phrase)).toBe(true)
  })

  const valid24 = vectors.find(([, mnemonic]) => mnemonic.split(' ').length === 24)![1]
  it.each([
    ['a broken checksum', ABANDON.replace(/about$/, 'abandon'), false],
    ['a capital letter', ABANDON.replace(/^abandon/, 'Abandon'), false],
    ['a trailing space', `${ABANDON} `, false],
    ['a leading space', ` ${ABANDON}`, false],
    ['two spaces between words', ABANDON.replace(' ', '  '), false],
    ['line breaks between words', ABANDON.replaceAll(' ', '\n'), false],
    ['a tab between words', ABANDON.replace(' ', '\t'), false],
    ['11 words', ABANDON.split(' ').slice(1).join(' '), false],
    ['a word not in the list', ABANDON.replace(/about$/, 'abouts'), false],
    ['no phrase at all', '', false],
    ['a lone surrogate', `${ABANDON}\uD800`, false],
    ['a valid 24-word phrase', valid24, true],
  ])('%s -> %s', (_, text, expected) => {
    expect(MasterKeyService.validateRecoveryPhrase(text)).toBe(expected)
  })
})

describe('deriveMasterKey', () => {
  it('gives SHA-256 of the seed, the same for the same phrase, and another one for another phrase', async () => {
    const key = await MasterKeyService.deriveMasterKey(ABANDON)
    const expected = new Uint8Array(await crypto.subtle.digest('SHA-256', await recoveryPhraseSeed(ABANDON)))
    expect(key).toBe(MasterKeyService.bytesToBase64(expected))
    expect(await MasterKeyService.deriveMasterKey(ABANDON)).toBe(key)
    expect(await MasterKeyService.deriveMasterKey(vectors[1]![1])).not.toBe(key)
  })

  it('computes a key from a phrase whose checksum is wrong, so recovery must validate first', async () => {
    await expect(MasterKeyService.deriveMasterKey(ABANDON.replace(/about$/, 'abandon'))).resolves.toHaveLength(44)
  })

  it.each([11, 13])('refuses %i words with "Invalid mnemonic"', async (count) => {
    const words = Array.from({ length: count }, () => 'abandon').join(' ')
    await expect(MasterKeyService.deriveMasterKey(words)).rejects.toThrow('Invalid mnemonic')
  })

  it('leaves the event loop free during the PBKDF2 rounds', async () => {
    let done = false
    const timerSawDone = new Promise<boolean>((resolve) => setTimeout(() => resolve(done), 0))
    await Promise.all(Array.from({ length: 20 }, () => recoveryPhraseSeed(ABANDON)))
    done = true
    expect(await timerSawDone).toBe(false)
  })
})

describe('held master key', () => {
  it('answers nothing before a key is set and after clear', async () => {
    expect(MasterKeyService.getMasterKeyPair()).toBeNull()
    MasterKeyService.setMasterKey(await MasterKeyService.deriveMasterKey(ABANDON))
    expect(MasterKeyService.getMasterKeyPair()).not.toBeNull()
    MasterKeyService.clear()
    expect(MasterKeyService.getMasterKey()).toBeNull()
    expect(MasterKeyService.getMasterKeyPair()).toBeNull()
  })

  it('pairs the held key with its X25519 public key, which opens keys sealed to it', async () => {
    const key = await MasterKeyService.deriveMasterKey(ABANDON)
    MasterKeyService.setMasterKey(key)
    const pair = MasterKeyService.getMasterKeyPair()!
    expect(pair.privateKey).toBe(key)
    const teamKey = CryptoService.generateAesKey()
    expect(await CryptoService.decryptKey(key, await CryptoService.encryptKey(pair.publicKey, teamKey))).toBe(teamKey)
  })

  it('logs and answers nothing for an unusable key, without the key in the log', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    MASTER_KEY_MEMORY.key = 'c2hvcnQ='
    expect(MasterKeyService.getMasterKeyPair()).toBeNull()
    expect(log).toHaveBeenCalledWith('Failed to derive master key pair', expect.anything())
    expect(JSON.stringify(log.mock.calls.map(String))).not.toContain('c2hvcnQ=')
    log.mockRestore()
  })
})
