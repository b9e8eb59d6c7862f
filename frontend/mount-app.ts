import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { createAppRouter } from './router'

// The "auth" store restores and persists its web-storage record itself when it is first used.
createApp(App).use(createPinia()).use(createAppRouter()).mount('#app')
