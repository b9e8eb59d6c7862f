import { createPinia, setActivePinia } from 'pinia'

/** A new, empty set of stores, reachable also from the benchmarks outside this package. */
export function freshStores() {
  setActivePinia(createPinia())
}
