// The real stand-in service (its Google routes) for tests that run in Node: started on a free port
// with its own database, and service accounts with fresh RSA keys registered at it.
import { spawn, type ChildProcess } from 'node:child_process'
import { generateKeyPairSync } from 'node:crypto'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

// Resolved by Node's own URL parser: a page environment's URL class may differ.
export const DEFAULT_BINARY = join(dirname(fileURLToPath(import.meta.url)), '../../build/service/kovra-service')

export interface TestServiceAccount {
  /** The key file's JSON text, as a user would paste it. */
  credentials: string
  publicKeyPem: string
  projectId: string
}

export class GoogleStandIn {
  private constructor(
    private readonly child: ChildProcess,
    /** The service's own address, e.g. http://localhost:41234. */
    readonly baseUrl: string,
  ) {}

  /** `answerDelayMs` holds every Google answer back that long, for clients' time limits. */
  static async start({ answerDelayMs = 0 } = {}): Promise<GoogleStandIn> {
    const binary = process.env.KOVRA_SERVICE_BIN || DEFAULT_BINARY
    if (!existsSync(binary)) throw new Error(`no stand-in service at ${binary}: build it or set KOVRA_SERVICE_BIN`)
    const folder = mkdtempSync(join(tmpdir(), 'kovra-google-'))
    const database = join(folder, 'service.sqlite3')
    const flags = ['--port', '0', '--db', database, '--google-answer-delay', String(answerDelayMs)]
    const child = spawn(binary, flags, { stdio: ['ignore', 'pipe', 'pipe'] })
    const baseUrl = await new Promise<string>((resolve, reject) => {
      let output = ''
      child.stdout!.on('data', (chunk: Buffer) => {
        output += chunk.toString()
        const base = /listening on \S+ \((http:\/\/[^)]+)\)/.exec(output)?.[1]
        if (base) resolve(base)
      })
      child.stderr!.on('data', (chunk: Buffer) => (output += chunk.toString()))
      child.on('exit', (code) => {
        rmSync(folder, { recursive: true, force: true })
        reject(new Error(`stand-in service exited with ${code}: ${output}`))
      })
    })
    return new GoogleStandIn(child, baseUrl)
  }

  get apiBase(): string {
    return `${this.baseUrl}/google`
  }

  get tokenUri(): string {
    return `${this.baseUrl}/google/token`
  }

  /** Ends the service; its database folder goes as it exits (the listener set in `start`). */
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve))
      this.child.kill('SIGTERM')
      await exited
    }
  }

  /** A key file like Google's; `register` false leaves the account unknown to the token endpoint. */
  async serviceAccount(
    projectId: string,
    { register = true, email = `sync@${projectId}.iam.gserviceaccount.com` } = {},
  ) {
    const { privateKey, publicKey } = generateKeyPairSync('rsa', {
      modulusLength: 2048,
      privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
      publicKeyEncoding: { type: 'spki', format: 'pem' },
    })
    const key = {
      type: 'service_account',
      project_id: projectId,
      private_key_id: `kid-${projectId}`,
      private_key: privateKey,
      client_email: email,
      client_id: '1234567890',
      auth_uri: 'https://accounts.google.com/o/oauth2/auth',
      token_uri: this.tokenUri,
    }
    if (register) await this.admin('/admin/google/service-accounts', key)
    const account: TestServiceAccount = {
      credentials: JSON.stringify(key, null, 2),
      publicKeyPem: publicKey,
      projectId,
    }
    return account
  }

  /** Adds a version of a secret (making the secret) and returns the version's number. */
  async addSecret(projectId: string, secretId: string, value: string): Promise<string> {
    const { name } = (await this.admin('/admin/google/secrets', { projectId, secretId, value })) as { name: string }
    return name.slice(name.lastIndexOf('/') + 1)
  }

  async setVersionState(projectId: string, secretId: string, version: number, state: string) {
    await this.admin('/admin/google/secrets/state', { projectId, secretId, version, state })
  }

  /** Withdraws every access token the account holds, as Google does when its key is disabled. */
  async revokeTokens(account: TestServiceAccount) {
    await this.admin('/admin/google/tokens/revoke', { clientEmail: JSON.parse(account.credentials).client_email })
  }

  private async admin(path: string, body: unknown): Promise<unknown> {
    const answer = await fetch(this.baseUrl + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    })
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`)
    return answer.json()
  }
}
