import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import EmptyPage from './shell/EmptyPage.vue'
import Projects from './views/dashboard/Projects.vue'

// No guards, redirects or catch-all: an unknown path leaves the content area empty.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'dashboard', component: Projects },
  { path: '/projects/:id', name: 'project-detail', component: EmptyPage },
  { path: '/settings', name: 'settings', component: () => import('./views/settings/Settings.vue') },
  { path: '/identities', name: 'identities', component: () => import('./views/identities/Identities.vue') },
  // The organization screens are their own script assets, fetched on first use.
  { path: '/organizations', name: 'organizations', component: () => import('./views/organizations/OrganizationList.vue') },
  {
    path: '/organizations/:id',
    name: 'organization-detail',
    component: () => import('./views/organizations/OrganizationDetail.vue'),
  },
]

export function createAppRouter() {
  return createRouter({ history: createWebHistory('/'), routes })
}
