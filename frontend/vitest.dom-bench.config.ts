import { fileURLToPath, URL } from 'node:url'
import { mergeConfig } from 'vitest/config'
import base from './vite.config.ts'

// Benchmarks that render: run on a happy-dom page, which loads modules the way the browser does, so
// the bench file is served from this root's file-system route.
export default mergeConfig(base, {
  server: { fs: { allow: [fileURLToPath(new URL('..', import.meta.url))] } },
  test: {
    environment: 'happy-dom',
    benchmark: { include: ['../bench/frontend/dom/*.bench.ts'] },
  },
})
