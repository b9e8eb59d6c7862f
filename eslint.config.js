// The repository's lint settings are the interface's own.
export { default } from './frontend/eslint.config.js'
