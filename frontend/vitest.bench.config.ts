import { fileURLToPath, URL } from 'node:url'
import { mergeConfig } from 'vitest/config'
import base from './vite.config.ts'

// Benchmarks live in bench/frontend/, outside the Vite root, so the repository becomes the root here,
// and their bare "vitest" import is pointed at this package's copy.
export default mergeConfig(base, {
  root: fileURLToPath(new URL('..', import.meta.url)),
  resolve: { alias: { vitest: fileURLToPath(new URL('node_modules/vitest/dist/index.js', import.meta.url)) } },
  test: {
    environment: 'node',
    benchmark: { include: ['bench/frontend/**/*.bench.ts'] },
  },
})
