// The node list with many nodes (default 2,000) in headless chromium at the
// window's size. Each round signs in from a fresh browser profile and
// measures:
// - the time from the page's GetNodes call to the first frame painted with
//   rows in it, split into the client's answer, the page's work until the
//   rows are in the document, and the frame; the long tasks (over 50 ms,
//   PerformanceObserver 'longtask') from the call until a second after;
// - two scrolls from the top of the list to its bottom: a screenful per
//   frame (as dragging the scroll bar does) and a quarter of one (a quick
//   turn of the wheel), with the frames' lengths, the long tasks and the
//   most rows ever in the document (the list draws only what is visible).
//
//   frontend/node_modules/.bin/vite-node bench/page/node_list.ts -- [--build build] [--nodes 2000] [--rounds 5] [--page DIR ...]
//
// (options: bench_world.ts)

import { onVpnPage, signIn } from '../../frontend/e2e/support/pageActions'
import { ANN } from '../../frontend/e2e/support/scenario'
import { loadLine, median, ms, options, probedPage, startWorld } from './bench_world'
import type { Page } from './bench_world'

interface LongTask {
  start: number
  duration: number
}

interface Render {
  requestToAnswer: number
  answerToRows: number
  rowsToPainted: number
  requestToPainted: number
  answerKiB: number
  rowsInDocument: number
  longTasks: LongTask[]
}

interface Scroll {
  frames: number
  ms: number
  worstFrameMs: number
  mostRows: number
  lastNodeShown: boolean
  longTasks: LongTask[]
}

async function render(page: Page): Promise<Render> {
  await page.evaluate(() => (window as any).__benchProbe.watchPaint('rows', '.row'))
  await signIn(page, ANN, false)
  await onVpnPage(page)
  await page.waitForFunction(() => (window as any).__benchProbe.painted.rows)
  // Long tasks are reported after they end; give the last ones time to land.
  await page.waitForTimeout(1000)
  return page.evaluate(() => {
    const probe = (window as any).__benchProbe
    const call = probe.calls.find((c: { method: string }) => c.method === 'GetNodes')
    const { inDocument, painted } = probe.painted.rows
    return {
      requestToAnswer: call.answered - call.sent,
      answerToRows: inDocument - call.answered,
      rowsToPainted: painted - inDocument,
      requestToPainted: painted - call.sent,
      answerKiB: call.bytes / 1024,
      rowsInDocument: document.querySelectorAll('.row').length,
      longTasks: probe.longTasks.filter((task: LongTask) => task.start + task.duration >= call.sent),
    }
  })
}

// From the top of the list to its bottom, `screens` of the list's height per frame.
async function scroll(page: Page, nodeCount: number, screens: number): Promise<Scroll> {
  return page.evaluate(async ({ lastNumber, screens }: { lastNumber: string; screens: number }) => {
    const probe = (window as any).__benchProbe
    const scroller = document.querySelector('.scroller') as HTMLElement
    scroller.scrollTop = 0
    await new Promise((resolve) => setTimeout(resolve, 500))
    const started = performance.now()
    let frames = 0
    let worst = 0
    let last = started
    let mostRows = 0
    while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
      scroller.scrollTop += scroller.clientHeight * screens
      await new Promise(requestAnimationFrame)
      const now = performance.now()
      worst = Math.max(worst, now - last)
      last = now
      frames++
      mostRows = Math.max(mostRows, document.querySelectorAll('.row').length)
    }
    await new Promise((resolve) => setTimeout(resolve, 500))
    const names = [...document.querySelectorAll('.row .name')].map((element) => element.textContent ?? '')
    return {
      frames,
      ms: last - started,
      worstFrameMs: worst,
      mostRows,
      lastNodeShown: names.some((name) => name.endsWith(` ${lastNumber}`)),
      longTasks: probe.longTasks.filter((task: LongTask) => task.start + task.duration >= started),
    }
  }, { lastNumber: String(nodeCount).padStart(4, '0'), screens })
}

const longest = (tasks: LongTask[]) => Math.max(0, ...tasks.map((task) => task.duration))
const taskList = (tasks: LongTask[]) => tasks.map((task) => task.duration.toFixed(0)).join(', ') || 'none'

// A screenful per frame, as dragging the scroll bar does; a quarter, as a
// quick turn of the wheel does.
const SCROLL_STEPS = [1, 0.25]

interface PageResults {
  renders: Render[]
  scrolls: Map<number, Scroll[]>
}

function summary(label: string, { renders, scrolls }: PageResults): void {
  const pick = (key: keyof Render) => median(renders.map((r) => r[key] as number))
  console.log(
    `\n${label}: medians of ${renders.length}: GetNodes to rows painted ${ms(pick('requestToPainted'))} ` +
      `(client ${ms(pick('requestToAnswer'))}, page ${ms(pick('answerToRows'))}, paint ${ms(pick('rowsToPainted'))}; ` +
      `answer to painted ${ms(median(renders.map((r) => r.answerToRows + r.rowsToPainted)))}); ` +
      `longest task while rendering ${ms(Math.max(...renders.map((r) => longest(r.longTasks))))} (all rounds)`,
  )
  for (const [step, runs] of scrolls) {
    console.log(
      `  scroll, ${step} screen a frame: median ${median(runs.map((s) => s.frames))} frames in ${ms(median(runs.map((s) => s.ms)))}, ` +
        `median frame ${ms(median(runs.map((s) => s.ms / s.frames)))}, worst frame ${ms(Math.max(...runs.map((s) => s.worstFrameMs)))}, ` +
        `${runs.reduce((n, s) => n + s.longTasks.length, 0)} long tasks in all rounds (longest ${ms(Math.max(...runs.map((s) => longest(s.longTasks))))}), ` +
        `at most ${Math.max(...runs.map((s) => s.mostRows))} rows in the document, bottom reached: ${runs.every((s) => s.lastNodeShown)}`,
    )
  }
}

const chosen = options()
console.log(`${chosen.nodes} nodes, ${chosen.rounds} rounds, page ${chosen.width} × ${chosen.height}; ${loadLine()}`)
const { world, stop } = await startWorld(chosen.nodes)
const results = new Map<string, PageResults>(
  chosen.pages.map((folder) => [folder, { renders: [], scrolls: new Map(SCROLL_STEPS.map((step) => [step, []])) }]),
)
try {
  for (let round = 1; round <= chosen.rounds; round++) {
    for (const [folder, { renders, scrolls }] of results) {
      const { context, page } = await probedPage(world, chosen, folder)
      const shown = await render(page)
      renders.push(shown)
      console.log(
        `round ${round}, ${folder}: GetNodes to rows painted ${ms(shown.requestToPainted)} (client ${ms(shown.requestToAnswer)}, ` +
          `answer to rows in the document ${ms(shown.answerToRows)}, to painted ${ms(shown.rowsToPainted)}; answer ${shown.answerKiB.toFixed(0)} KiB), ` +
          `${shown.rowsInDocument} rows in the document, long tasks ${taskList(shown.longTasks)} ms`,
      )
      for (const step of SCROLL_STEPS) {
        const scrolled = await scroll(page, chosen.nodes, step)
        scrolls.get(step)!.push(scrolled)
        console.log(
          `  scroll, ${step} screen a frame: ${scrolled.frames} frames in ${ms(scrolled.ms)}, worst frame ${ms(scrolled.worstFrameMs)}, ` +
            `at most ${scrolled.mostRows} rows, long tasks ${taskList(scrolled.longTasks)} ms`,
        )
      }
      await context.close()
    }
  }
} finally {
  await stop()
}
for (const [folder, pageResults] of results) summary(folder, pageResults)
console.log(loadLine())
