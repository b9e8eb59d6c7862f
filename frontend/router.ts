// The interface's routes; their screens load once the shell lets them.
import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'

let openRoutes = () => {}
const routesOpen = new Promise<void>((resolve) => (openRoutes = resolve))

/**
 * Lets the routes' screens load. Until then the first navigation waits, so a screen that leads nowhere near
 * the main layout (sign-in) fetches none of their scripts.
 */
export function allowRouteScreens() {
  openRoutes()
}

const screen = (load: () => Promise<unknown>) => () => routesOpen.then(load)

// No guards, redirects or catch-all: an unknown path leaves the content area empty. Each screen is its
// own script asset, fetched on first use.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'dashboard', component: screen(() => import('./views/dashboard/Projects.vue')) },
  {
    path: '/projects/:id',
    name: 'project-detail',
    component: screen(() => import('./views/projects/ProjectDetail.vue')),
  },
  { path: '/settings', name: 'settings', component: screen(() => import('./views/settings/Settings.vue')) },
  { path: '/identities', name: 'identities', component: screen(() => import('./views/identities/Identities.vue')) },
  {
    path: '/organizations',
    name: 'organizations',
    component: screen(() => import('./views/organizations/OrganizationList.vue')),
  },
  {
    path: '/organizations/:id',
    name: 'organization-detail',
    component: screen(() => import('./views/organizations/OrganizationDetail.vue')),
  },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes })
}
