import { describe, expect, it } from 'vitest'
import { applyWidth, initialFold, toggleFold, type SidebarFold } from './sidebar-collapse'

type Step = number | 'toggle'

function run(steps: Step[]): SidebarFold {
  return steps.reduce<SidebarFold>(
    (fold, step) => (step === 'toggle' ? toggleFold(fold) : applyWidth(fold, step)),
    initialFold,
  )
}

describe('sidebar collapse rule', () => {
  it.each<[string, Step[], boolean]>([
    ['exactly 1200 px stays expanded', [1200], false],
    ['1199 px collapses', [1199], true],
    ['expanded by hand in a narrow window lasts until the next resize', [1000, 'toggle'], false],
    ['... which collapses it again', [1000, 'toggle', 1001], true],
    ['collapsed by hand stays collapsed through wide resizes', [1400, 'toggle', 1300, 1500], true],
    ['narrowed and widened again after a hand collapse expands', [1400, 'toggle', 1100, 1400], false],
  ])('%s', (_name, steps, collapsed) => {
    expect(run(steps).collapsed).toBe(collapsed)
  })
})
