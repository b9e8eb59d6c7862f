// What the app leaves on disk is private to the user: the app data directory 0700, every file in it 0600.
import assert from 'node:assert/strict'
import { readdirSync, statSync } from 'node:fs'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { invokeOrFail, launchApp } from '../support/app.js'

const mode = (file) => (statSync(file).mode & 0o777).toString(8)

describe('local files', () => {
  let app
  before(async () => {
    app = await launchApp()
  })
  after(async () => app?.close())

  it('creates the data directory 0700 and the vault, salt and store files 0600 on a first run', async () => {
    const snapshotPath = path.join(app.appDataDir, 'vault_u1.hold')
    await invokeOrFail(app.browser, 'plugin:vault|initialize', { snapshotPath, password: 'first run' })
    await invokeOrFail(app.browser, 'plugin:vault|create_client', { snapshotPath, client: 'primary' })
    await invokeOrFail(app.browser, 'plugin:vault|save_store_record', {
      snapshotPath,
      client: 'primary',
      key: 'keypair',
      value: [123, 125],
    })
    await invokeOrFail(app.browser, 'plugin:vault|save', { snapshotPath })
    const rid = await invokeOrFail(app.browser, 'plugin:store|load', { path: 'file-mappings.json' })
    await invokeOrFail(app.browser, 'plugin:store|set', { rid, key: 'mapping:k:p', value: { filePath: '/tmp/.env' } })
    await invokeOrFail(app.browser, 'plugin:store|save', { rid })

    assert.equal(mode(app.appDataDir), '700')
    const files = readdirSync(app.appDataDir).sort()
    assert.deepEqual(files, ['file-mappings.json', 'salt.txt', 'vault_u1.hold'])
    for (const file of files) assert.equal(mode(path.join(app.appDataDir, file)), '600', file)
  })
})
