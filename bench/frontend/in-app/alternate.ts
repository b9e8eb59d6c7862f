// Times each side `perSample` runs in a row (the page's clock ticks in whole milliseconds), once to
// warm up and then round after round, the order of the sides turning each round so that all see the same load.
export async function alternate<Side extends string>(
  sides: Record<Side, () => Promise<unknown>>,
  rounds: number,
  perSample: number,
): Promise<Record<Side, number[]>> {
  const timed = async (run: () => Promise<unknown>) => {
    const start = performance.now()
    for (let i = 0; i < perSample; i++) await run()
    return (performance.now() - start) / perSample
  }
  const order = Object.keys(sides) as Side[]
  for (const side of order) await sides[side]()
  const times = Object.fromEntries(order.map((side) => [side, [] as number[]])) as Record<Side, number[]>
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < order.length; k++) {
      const side = order[(round + k) % order.length]!
      times[side].push(await timed(sides[side]))
    }
  }
  return times
}
