export { toast } from 'vue-sonner'
export { TOAST } from './toast-settings'
export { default as Toaster } from './Toaster.vue'
