// Opening each account page from the sidebar, in headless chromium with the
// fixture panel on loopback: the time from the click until the page's data
// is shown (the later of its last panel answer and its last change to the
// document after that answer), and the scripts each page loads the first
// time it opens (a page's code must load only then).
//
//   frontend/node_modules/.bin/vite-node bench/page/portal_pages.ts -- [--build build] [--rounds 6]

import { onVpnPage, signIn } from '../../frontend/e2e/support/pageActions'
import { DEMO, portalScenario } from '../../frontend/e2e/support/scenario'
import { World } from '../../frontend/e2e/support/world'
import { loadLine, median, options, type Page } from './bench_world'

const PAGES = ['Dashboard', 'Plans', 'Orders', 'Tickets', 'Knowledge', 'Referral', 'Traffic', 'Profile', 'Download']

interface Opening {
  ms: number
  chunks: string[]
}

// Clicks the sidebar entry and waits until the page's panel requests are
// answered and the document has been quiet for a while.
async function open(page: Page, label: string): Promise<Opening> {
  return page.evaluate(async (name) => {
    const probe = (window as unknown as { __benchProbe: { calls: { method: string; sent: number; answered?: number }[] } }).__benchProbe
    const scripts = () => new Set(performance.getEntriesByType('resource').map((entry) => entry.name).filter((url) => url.endsWith('.js')))
    const before = scripts()
    const link = [...document.querySelectorAll<HTMLAnchorElement>('nav a')].find((a) => a.textContent?.trim() === name)
    if (!link) throw new Error(`no sidebar entry ${name}`)
    let lastChange = 0
    const main = document.querySelector('main')!
    const observer = new MutationObserver(() => (lastChange = performance.now()))
    observer.observe(main, { childList: true, subtree: true, characterData: true, attributes: true })
    const started = performance.now()
    link.click()
    const quiet = 300
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 50))
      const mine = probe.calls.filter((call) => call.method === 'HTTPProxy' && call.sent >= started)
      const pending = mine.some((call) => call.answered === undefined)
      const lastAnswer = Math.max(0, ...mine.map((call) => call.answered ?? 0))
      const settledAt = Math.max(lastAnswer, lastChange)
      if (!pending && settledAt > 0 && performance.now() - settledAt > quiet) {
        observer.disconnect()
        const loaded = [...scripts()].filter((url) => !before.has(url)).map((url) => url.replace(/^.*\/assets\//, ''))
        return { ms: settledAt - started, chunks: loaded }
      }
      if (performance.now() - started > 10000) throw new Error(`${name} did not settle`)
    }
  }, label)
}

const chosen = options({ rounds: 6 })
console.log(`${PAGES.length} account pages, ${chosen.rounds} rounds, page ${chosen.width} × ${chosen.height}; ${loadLine()}`)
const world = await World.start({ story: portalScenario() })
try {
  const context = await world.browser.newContext({ viewport: { width: chosen.width, height: chosen.height }, locale: 'en-US' })
  await context.addInitScript({ path: new URL('./page_probe.js', import.meta.url).pathname })
  const page = await context.newPage()
  await page.goto(world.client.url)
  await signIn(page, DEMO, false)
  await onVpnPage(page)
  await page.waitForTimeout(1500)
  const times = new Map<string, number[]>(PAGES.map((label) => [label, []]))
  for (let round = 0; round < chosen.rounds; round++) {
    for (const label of PAGES) {
      const opening = await open(page, label)
      times.get(label)!.push(opening.ms)
      if (round === 0) console.log(`first open of ${label}: ${opening.ms.toFixed(0)} ms, loaded ${opening.chunks.join(', ') || 'no new script'}`)
      await open(page, 'VPN').catch(() => undefined)
    }
  }
  console.log('\npage       | first open | median of the later opens (min–max)')
  const medians: number[] = []
  for (const [label, values] of times) {
    const later = values.slice(1)
    medians.push(median(later))
    console.log(`${label.padEnd(10)} | ${values[0].toFixed(0).padStart(7)} ms | ${median(later).toFixed(0)} ms (${Math.min(...later).toFixed(0)}–${Math.max(...later).toFixed(0)})`)
  }
  console.log(`\nmedian over the pages: ${median(medians).toFixed(0)} ms; slowest page's median ${Math.max(...medians).toFixed(0)} ms; ${loadLine()}`)
} finally {
  await world.stop()
}
