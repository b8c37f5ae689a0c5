// "Test all" with many nodes (default 2,000) that never answer, in headless
// chromium at the window's size: the real-connection test (no node chosen,
// so nothing connects first and every test is the client's direct probe),
// each running into the page's 5 s time-out. Reported per round: the time
// from the first test call to the last answer, in time-outs; how many
// answers were time-outs; the longest task of the page from the click until
// the button is back, and the long tasks over 200 ms; and the longest gap
// between animation frames over the same span (how long the page could not
// draw). Beside it, the most threads the client ran at once (its bridge
// runs each call on a worker thread of a bounded pool).
//
//   frontend/node_modules/.bin/vite-node bench/page/test_all.ts -- [--build build] [--nodes 2000] [--rounds 3] [--page DIR ...]
//
// (options: bench_world.ts)

import { readFileSync } from 'node:fs'
import { onVpnPage, signIn } from '../../frontend/e2e/support/pageActions'
import { ANN } from '../../frontend/e2e/support/scenario'
import { loadLine, median, ms, options, probedPage, startWorld } from './bench_world'
import type { Page } from './bench_world'

const TIMEOUT_MS = 5000

interface Round {
  calls: number
  timeouts: number
  firstToLast: number
  longestTask: number
  over200: number[]
  // Tasks over 100 ms: when (ms after the click) and how long.
  over100: string[]
  worstFrameGap: number
  mostClientThreads: number
}

function threadsOf(pid: number): number {
  return Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0)
}

// The most threads the process ran while `work` went on.
async function whileCountingThreads<T>(pid: number, work: Promise<T>): Promise<{ result: T; most: number }> {
  let most = threadsOf(pid)
  const sampler = setInterval(() => (most = Math.max(most, threadsOf(pid))), 100)
  try {
    return { result: await work, most }
  } finally {
    clearInterval(sampler)
  }
}

async function signedIn(page: Page, nodes: number): Promise<void> {
  await signIn(page, ANN, false)
  await onVpnPage(page)
  await page.waitForFunction((count: number) => document.querySelector('.count')?.textContent?.includes(`${count} `) ?? false, nodes)
  // The rows' flags and the panel's server list settle before the test.
  await page.waitForTimeout(1500)
}

async function testAll(page: Page): Promise<Omit<Round, 'mostClientThreads'>> {
  await page.getByRole('radio', { name: 'Real' }).click()
  const testAll = page.getByRole('button', { name: 'Test all' })
  // A frame counter runs in the page for the whole test.
  await page.evaluate(() => {
    const probe = (window as any).__benchProbe
    probe.frames = { last: performance.now(), worst: 0, running: true }
    const tick = () => {
      const now = performance.now()
      probe.frames.worst = Math.max(probe.frames.worst, now - probe.frames.last)
      probe.frames.last = now
      if (probe.frames.running) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
    probe.clicked = 0
    document.addEventListener('click', () => (probe.clicked = performance.now()), { capture: true, once: true })
  })
  await testAll.click()
  await page.getByRole('button', { name: /^Testing \d+/ }).waitFor()
  await testAll.waitFor({ timeout: 600_000 })
  await page.waitForTimeout(500)
  return page.evaluate(() => {
    const probe = (window as any).__benchProbe
    probe.frames.running = false
    const tests = probe.calls.filter((call: { method: string }) => call.method === 'TestNodeRealConnect')
    const answered = tests.filter((call: { answered?: number }) => call.answered !== undefined)
    const tasks = probe.longTasks.filter((task: { start: number; duration: number }) => task.start + task.duration >= probe.clicked)
    return {
      calls: tests.length,
      timeouts: answered.filter((call: { timedOut?: boolean }) => call.timedOut).length,
      firstToLast: Math.max(...answered.map((call: { answered: number }) => call.answered)) - Math.min(...tests.map((call: { sent: number }) => call.sent)),
      longestTask: Math.max(0, ...tasks.map((task: { duration: number }) => task.duration)),
      over200: tasks.filter((task: { duration: number }) => task.duration > 200).map((task: { duration: number }) => task.duration),
      over100: tasks
        .filter((task: { duration: number }) => task.duration > 100)
        .map((task: { start: number; duration: number }) => `${(task.start - probe.clicked).toFixed(0)}+${task.duration.toFixed(0)}`),
      worstFrameGap: probe.frames.worst,
    }
  })
}

const chosen = options({ rounds: 3 })
console.log(`${chosen.nodes} silent nodes, ${chosen.rounds} rounds, page ${chosen.width} × ${chosen.height}; ${loadLine()}`)
const { world, stop } = await startWorld(chosen.nodes)
const results = new Map<string, Round[]>(chosen.pages.map((folder) => [folder, []]))
try {
  for (let round = 1; round <= chosen.rounds; round++) {
    for (const [folder, rounds] of results) {
      const { context, page } = await probedPage(world, chosen, folder)
      await signedIn(page, chosen.nodes)
      const counted = await whileCountingThreads(world.client.child.pid!, testAll(page))
      const result = { ...counted.result, mostClientThreads: counted.most }
      rounds.push(result)
      console.log(
        `round ${round}, ${folder}: ${result.calls} tests, ${result.timeouts} timed out, first call to last answer ${ms(result.firstToLast)} ` +
          `= ${(result.firstToLast / TIMEOUT_MS).toFixed(2)} time-outs; longest task ${ms(result.longestTask)}, ` +
          `tasks over 200 ms: ${result.over200.map((d) => d.toFixed(0)).join(', ') || 'none'}; longest gap between frames ${ms(result.worstFrameGap)}; ` +
          `at most ${result.mostClientThreads} client threads; tasks over 100 ms (ms after the click + length): ${result.over100.join(' ') || 'none'}`,
      )
      await context.close()
    }
  }
} finally {
  await stop()
}
for (const [folder, rounds] of results) {
  const firstToLast = median(rounds.map((r) => r.firstToLast))
  console.log(
    `\n${folder}: median first call to last answer ${ms(firstToLast)} = ${(firstToLast / TIMEOUT_MS).toFixed(2)} time-outs of ${TIMEOUT_MS} ms; ` +
      `longest task in all rounds ${ms(Math.max(...rounds.map((r) => r.longestTask)))}, ` +
      `longest gap between frames ${ms(Math.max(...rounds.map((r) => r.worstFrameGap)))}`,
  )
}
console.log(loadLine())
