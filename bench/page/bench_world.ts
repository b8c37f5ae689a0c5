// What the page benchmarks share: the end-to-end harness's world (fixture
// panel, headless client with the stand-in core, chromium) started from a
// build folder, a subscription of many nodes, a browser page with the probe
// of page_probe.js, and the machine's load.

import { existsSync, readFileSync, statSync } from 'node:fs'
import { loadavg } from 'node:os'
import { extname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startNodeEndpoints } from '../../frontend/e2e/support/nodeEndpoints'
import type { TestNode } from '../../frontend/e2e/support/scenario'
import { World } from '../../frontend/e2e/support/world'

// playwright-core's types, through the harness (it resolves from frontend/).
export type Page = Awaited<ReturnType<World['openPage']>>
type BrowserContext = Awaited<ReturnType<World['browser']['newContext']>>

const probeScript = fileURLToPath(new URL('./page_probe.js', import.meta.url))

// The page the client serves from its own bundle.
export const EMBEDDED = 'embedded'

export interface Options {
  build: string
  rounds: number
  nodes: number
  width: number
  height: number
  // Pages to measure: EMBEDDED, or a folder built by `vite build --outDir`.
  pages: string[]
}

const USAGE = `options: --build DIR (default build), --rounds N, --nodes N, --width PX and --height PX of the page
(default 800 and 750, the client's window), --page DIR (repeatable: each round measures each page in turn;
"${EMBEDDED}", the default, is the client's own; a folder of another build of frontend/ compares a page change
in the same run without rebuilding the client)`

export function options(defaults: Partial<Options> = {}): Options {
  const chosen: Options = { build: 'build', rounds: 5, nodes: 2000, width: 800, height: 750, pages: [], ...defaults }
  const args = process.argv.slice(2).filter((arg) => arg !== '--')
  for (let i = 0; i < args.length; i += 2) {
    const [key, value] = [args[i].replace(/^--/, ''), args[i + 1]]
    if (value === undefined) throw new Error(USAGE)
    if (key === 'page') chosen.pages.push(value === EMBEDDED ? value : resolve(value))
    else if (key === 'build') chosen.build = value
    else if (key in chosen && Number.isFinite(Number(value))) (chosen as unknown as Record<string, number>)[key] = Number(value)
    else throw new Error(`unknown option ${args[i]}\n${USAGE}`)
  }
  if (chosen.pages.length === 0) chosen.pages.push(EMBEDDED)
  const build = resolve(chosen.build)
  process.env.KORVATH_CLIENT ??= `${build}/src/client/korvath-client`
  process.env.KORVATH_FIXTURE_PANEL ??= `${build}/tests/fixtures/panel/fixture-panel`
  process.env.KORVATH_FIXTURE_CORE ??= `${build}/tests/fixtures/core/mihomo`
  return chosen
}

const PLACES = ['JP Tokyo', 'US Seattle', 'DE Frankfurt', 'SG Singapore', 'HK Hong Kong', 'GB London', 'FR Paris', 'NL Amsterdam', 'KR Seoul', 'CA Toronto']
const TYPES = [undefined, 'trojan', 'vmess']

// `count` nodes, all leading to `port`, named and typed as a large
// subscription would be.
export function manyNodes(count: number, port: number): TestNode[] {
  return Array.from({ length: count }, (_, i) => ({
    name: `${PLACES[i % PLACES.length]} ${String(i + 1).padStart(4, '0')}`,
    port,
    type: TYPES[i % TYPES.length],
  }))
}

export interface BenchWorld {
  world: World
  stop: () => Promise<void>
}

// The harness's world with `nodeCount` nodes that all lead to a silent
// endpoint: connections to it never complete (its accept queue is full), so
// every test of them runs into its time-out.
export async function startWorld(nodeCount: number): Promise<BenchWorld> {
  const endpoints = await startNodeEndpoints()
  const world = await World.start({ nodes: manyNodes(nodeCount, endpoints.silent) })
  return {
    world,
    stop: async () => {
      await world.stop()
      await endpoints.stop()
    },
  }
}

const CONTENT_TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.json': 'application/json' }

// The page's scripts, style sheets and images from `folder` instead of the
// client's bundle. The document itself stays the client's (chromium lets
// only a page it loaded from the loopback address open the bridge's socket),
// so its entry script and style sheet are answered with `folder`'s.
async function servePageFrom(context: BrowserContext, origin: string, folder: string): Promise<void> {
  const index = readFileSync(join(folder, 'index.html'), 'utf8')
  const entries: Record<string, string | undefined> = {
    '.js': /<script type="module"[^>]* src="([^"]+)"/.exec(index)?.[1],
    '.css': /<link rel="stylesheet"[^>]* href="([^"]+)"/.exec(index)?.[1],
  }
  await context.route(`${origin}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname
    if (path === '/' || path.startsWith('/bridge') || path === '/api.config.json') return route.continue()
    let file = join(folder, path)
    if (!existsSync(file) && /^\/assets\/index-[^/]+\.(js|css)$/.test(path)) file = join(folder, entries[extname(path)] ?? path)
    if (!existsSync(file) || !statSync(file).isFile()) return route.continue()
    await route.fulfill({ body: readFileSync(file), contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' })
  })
}

export interface ProbedPage {
  context: BrowserContext
  page: Page
}

// A fresh browser profile with the probe installed, on the client's page
// (or `pageFolder`'s, see Options.pages).
export async function probedPage(world: World, chosen: Options, pageFolder = EMBEDDED): Promise<ProbedPage> {
  const context = await world.browser.newContext({ viewport: { width: chosen.width, height: chosen.height }, locale: 'en-US', colorScheme: 'light' })
  if (pageFolder !== EMBEDDED) await servePageFrom(context, world.client.origin, pageFolder)
  await context.addInitScript({ path: probeScript })
  const page = await context.newPage()
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`))
  await page.goto(world.client.url)
  return { context, page }
}

export function loadLine(): string {
  return `load average ${loadavg()
    .map((value) => value.toFixed(2))
    .join(' ')}`
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

export const ms = (value: number) => `${value.toFixed(1)} ms`
