import type { Component } from 'vue'
import { shallowRef } from 'vue'
import type { ExternalToast, toast as sonnerToast } from 'vue-sonner'

/** What the toaster's own script hands over once its list is in the page and listening. */
export interface MountedToaster {
  toast: typeof sonnerToast
  errorToast: Component
}

type ToastId = string | number
type Kind = 'message' | 'success' | 'info' | 'warning' | 'error'

// The toast component and its stylesheet come with their own script, fetched when the first toast is raised.
// Until that list is mounted, toasts wait here in the order raised (a toast published to no list is lost).
export const toasterWanted = shallowRef(false)
let announceMounted: (toaster: MountedToaster) => void = () => {}
const mounted = new Promise<MountedToaster>((resolve) => (announceMounted = resolve))
let lastId = 0

export function toasterMounted(toaster: MountedToaster) {
  announceMounted(toaster)
}

function whenMounted(show: (toaster: MountedToaster) => void) {
  toasterWanted.value = true
  void mounted.then(show)
}

// Ids are given here, so that a toast can be dismissed or replaced before the list has shown it.
function shown(kind: Kind, message: string, options: ExternalToast = {}): ToastId {
  const id = options.id ?? `toast-${++lastId}`
  whenMounted(({ toast }) => toast[kind](message, { ...options, id }))
  return id
}

export const toast = Object.assign((message: string, options?: ExternalToast) => shown('message', message, options), {
  success: (message: string, options?: ExternalToast) => shown('success', message, options),
  info: (message: string, options?: ExternalToast) => shown('info', message, options),
  warning: (message: string, options?: ExternalToast) => shown('warning', message, options),
  error: (message: string, options?: ExternalToast) => shown('error', message, options),
  custom(component: Component, options: ExternalToast = {}): ToastId {
    const id = options.id ?? `toast-${++lastId}`
    whenMounted(({ toast }) => toast.custom(component, { ...options, id }))
    return id
  },
  /** The error toast: the message under "Error", with a button that copies it. */
  failure(message: string, options: ExternalToast = {}): ToastId {
    const id = options.id ?? `toast-${++lastId}`
    whenMounted(({ toast, errorToast }) => toast.custom(errorToast, { ...options, componentProps: { message }, id }))
    return id
  },
  /** Dismisses one toast, or every toast without an id. */
  dismiss(id?: ToastId) {
    if (id === undefined && !toasterWanted.value) return
    whenMounted(({ toast }) => toast.dismiss(id))
  },
})
