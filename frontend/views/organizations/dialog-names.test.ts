// End-to-end tests and assistive technology find controls by their names: every label names a control,
// and every button has a name of its own.
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, expect, it } from 'vitest'
import type { Component } from 'vue'
import AddOrganizationMemberDialog from './AddOrganizationMemberDialog.vue'
import AddTeamMemberDialog from './AddTeamMemberDialog.vue'
import CreateProjectDialog from './CreateProjectDialog.vue'
import OrganizationUsers from './OrganizationUsers.vue'

const ann = { id: 'u1', name: 'Ann', email: 'ann@example.test', role: 'member', publicKey: 'pk' }

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => (document.body.innerHTML = ''))

it.each<[string, Component, Record<string, unknown>]>([
  ['AddOrganizationMemberDialog', AddOrganizationMemberDialog, { organizationId: 'o1', currentMemberIds: [] }],
  [
    'AddTeamMemberDialog',
    AddTeamMemberDialog,
    { organizationId: 'o1', team: undefined, users: [ann], currentMembers: [] },
  ],
  ['CreateProjectDialog', CreateProjectDialog, { organizationId: 'o1', teams: [{ id: 't1', name: 'General' }] }],
  ['OrganizationUsers', OrganizationUsers, { organizationId: 'o1', users: [ann], canEdit: true }],
])('%s names every control', async (_, dialog, props) => {
  mount(dialog, { props: { open: true, ...props }, attachTo: document.body })
  await new Promise((resolve) => setTimeout(resolve, 0))
  const labels = [...document.querySelectorAll('label')]
  const buttons = [...document.querySelectorAll('button')]
  expect(labels.length + buttons.length).toBeGreaterThan(0)
  for (const label of labels) {
    const control = label.htmlFor ? document.getElementById(label.htmlFor) : null
    expect(control, `label "${label.textContent}"`).not.toBeNull()
  }
  for (const button of buttons) {
    const name = button.getAttribute('aria-label') || button.textContent?.trim()
    expect(name, button.outerHTML).toBeTruthy()
  }
})
