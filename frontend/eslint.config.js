// The repository's lint rules. The root's eslint.config.js hands this on, so the interface, the end-to-end tests and
// the benchmarks are linted from one place while the plugins resolve from the interface's node modules.
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import prettier from 'eslint-config-prettier'
import vue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

// The interface's folders from the top down: a folder imports only folders below it (tests and their helpers aside).
const LAYERS = [
  ['shell'],
  ['views'],
  ['stores'],
  ['sync', 'google', 'rotation'],
  ['crypto'],
  ['api', 'platform'],
  ['ui'],
]

const importDirection = LAYERS.slice(1).map((layer, index) => {
  const above = LAYERS.slice(0, index + 1).flat()
  return {
    files: layer.map((folder) => `${folder}/**`),
    ignores: ['**/*.test.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: `^(@|\\.\\.?)(/\\.\\.)*/(${above.join('|')})(/|$)`,
              message: `${layer.join(' and ')} sit below ${above.join(', ')}: import downwards only.`,
            },
          ],
        },
      ],
    },
  }
})

export default defineConfig({
  extends: [
    { ignores: ['**/node_modules/**', 'build*/**', '.tools/**', 'frontend/dist/**'] },
    js.configs.recommended,
    tseslint.configs.recommended,
    vue.configs['flat/recommended'],
    {
      files: ['**/*.vue'],
      languageOptions: { parserOptions: { parser: tseslint.parser } },
    },
    {
      languageOptions: { globals: { ...globals.browser, ...globals.node } },
      rules: {
        // Leaving out a field by destructuring it into `_` or a named rest sibling is how copies drop fields here.
        '@typescript-eslint/no-unused-vars': [
          'error',
          { ignoreRestSiblings: true, varsIgnorePattern: '^_', argsIgnorePattern: '^_' },
        ],
        // Errors are replaced on purpose by the texts users read.
        'preserve-caught-error': 'off',
        // Components keep the single-word names of the kit they come from (Button, Input, Dialog).
        'vue/multi-word-component-names': 'off',
        'vue/no-reserved-component-names': 'off',
        // Optional props are left undefined, as their types say.
        'vue/require-default-prop': 'off',
      },
    },
    ...importDirection,
    {
      files: ['**/*.test.ts', 'testing/**'],
      rules: { '@typescript-eslint/no-explicit-any': 'off' },
    },
    prettier,
  ],
})
