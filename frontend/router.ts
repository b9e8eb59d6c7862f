import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'

// No guards, redirects or catch-all: an unknown path leaves the content area empty. Each screen is its
// own script asset, fetched on first use.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'dashboard', component: () => import('./views/dashboard/Projects.vue') },
  { path: '/projects/:id', name: 'project-detail', component: () => import('./views/projects/ProjectDetail.vue') },
  { path: '/settings', name: 'settings', component: () => import('./views/settings/Settings.vue') },
  { path: '/identities', name: 'identities', component: () => import('./views/identities/Identities.vue') },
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
