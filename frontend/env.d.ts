// The build settings Vite hands the interface.
interface ImportMetaEnv {
  readonly VITE_BACKEND_URL?: string
  readonly VITE_SECRET_MANAGER_API_BASE?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}
