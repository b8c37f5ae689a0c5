// The client's own time for the calls that carry the node list, without a
// browser: Login, GetNodes answered from memory and GetNodes with a forced
// refresh (subscription record and configuration fetched from the fixture
// panel again), over the bridge's HTTP path from Node, with many nodes
// (default 2,000). Times are from the request leaving until the whole answer
// has arrived.
//
//   frontend/node_modules/.bin/vite-node bench/page/client_calls.ts -- [--build build] [--nodes 2000] [--rounds 5]

import { ANN } from '../../frontend/e2e/support/scenario'
import { loadLine, median, ms, options, startWorld } from './bench_world'

const CACHED_CALLS_PER_ROUND = 20

const chosen = options()
console.log(`${chosen.nodes} nodes, ${chosen.rounds} rounds; ${loadLine()}`)
const { world, stop } = await startWorld(chosen.nodes)
const address = new URL(world.client.url)
const token = address.hash.replace('#token=', '')

async function timedCall(method: string, argument: unknown): Promise<{ ms: number; bytes: number }> {
  const started = performance.now()
  const answer = await fetch(`${address.origin}/bridge/main/App/${method}`, {
    method: 'POST',
    headers: { 'X-Bridge-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(argument),
  })
  const text = await answer.text()
  if (!answer.ok || !JSON.parse(text).success) throw new Error(`${method}: ${answer.status} ${text.slice(0, 200)}`)
  return { ms: performance.now() - started, bytes: text.length }
}

const times: Record<string, number[]> = { Login: [], 'GetNodes from memory': [], 'GetNodes refreshed': [] }
let answerKiB = 0
try {
  for (let round = 1; round <= chosen.rounds; round++) {
    times.Login.push((await timedCall('Login', { email: ANN.email, password: ANN.password })).ms)
    for (let i = 0; i < CACHED_CALLS_PER_ROUND; i++) {
      const cached = await timedCall('GetNodes', {})
      times['GetNodes from memory'].push(cached.ms)
      answerKiB = cached.bytes / 1024
    }
    times['GetNodes refreshed'].push((await timedCall('GetNodes', { force_refresh: true })).ms)
  }
} finally {
  await stop()
}
console.log(`answer ${answerKiB.toFixed(0)} KiB`)
for (const [call, values] of Object.entries(times)) {
  console.log(`${call}: median ${ms(median(values))}, min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))} (${values.length} calls)`)
}
console.log(loadLine())
