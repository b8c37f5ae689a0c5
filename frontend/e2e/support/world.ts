// One test's world: node endpoints, the fixture panel, the client and a
// browser, all torn down together.

import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { startNodeEndpoints, type NodeEndpoints } from './nodeEndpoints'
import { Client, clientFolders, FixturePanel, launchChromium, programs, scratchFolder, type ClientFolders } from './programs'
import { scenario, testNodes, type ScenarioOptions, type TestNode } from './scenario'

export interface PageOptions {
  width?: number
  height?: number
  locale?: string
  colorScheme?: 'light' | 'dark'
  // Runs on the new page before it loads the client's address (routes that
  // the page's first requests must already meet).
  beforeLoad?: (page: Page) => Promise<unknown>
}

export class World {
  private contexts: BrowserContext[] = []
  client!: Client

  private constructor(
    readonly root: string,
    readonly endpoints: NodeEndpoints,
    readonly nodes: TestNode[],
    readonly panel: FixturePanel,
    readonly scenario: Record<string, unknown>,
    readonly folders: ClientFolders,
    readonly browser: Browser,
  ) {}

  // `story` replaces the built-in scenario (for example the portal's, see
  // portalScenario()).
  static async start(
    options: Partial<ScenarioOptions> & { apiConfig?: unknown; story?: Record<string, unknown> } = {},
  ): Promise<World> {
    const root = scratchFolder('world')
    const endpoints = await startNodeEndpoints()
    const nodes = options.nodes ?? testNodes(endpoints)
    const story = options.story ?? scenario({ ...options, nodes })
    const panel = await FixturePanel.start(root, story)
    const folders = clientFolders(root, panel.base, options.apiConfig)
    const world = new World(root, endpoints, nodes, panel, story, folders, await launchChromium())
    try {
      world.client = await Client.start(folders)
    } catch (error) {
      await world.stop()  // the panel, the endpoints and the browser would outlive the test
      throw error
    }
    return world
  }

  // A fresh browser profile on the client's page.
  async openPage(options: PageOptions = {}): Promise<Page> {
    const context = await this.browser.newContext({
      viewport: { width: options.width ?? 1200, height: options.height ?? 1000 },
      locale: options.locale ?? 'en-US',
      colorScheme: options.colorScheme ?? 'light',
    })
    this.contexts.push(context)
    const page = await context.newPage()
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`))
    await options.beforeLoad?.(page)
    await page.goto(this.client.url)
    return page
  }

  // The panel answers `overrides` from now on, besides what it did.
  async overridePanel(overrides: Record<string, unknown>): Promise<void> {
    await this.panel.replaceScenario({ ...this.scenario, overrides })
  }

  async restartClient(): Promise<void> {
    await this.client.stop()
    this.client = await Client.start(this.folders)
  }

  async stop(): Promise<void> {
    // Bounded: a context can take a minute to close after the client's page
    // was on the network-error screen (not yet understood; the page's work
    // is done by then).
    for (const context of this.contexts) await withLimit(context.close().catch(() => {}), 5000)
    await this.browser.close().catch(() => {})
    // Disconnecting ends every core of the user: only a world that connected
    // does it, so worlds that run beside a connected one leave its core alone.
    const status = await withLimit(this.client?.call<{ connected?: boolean }>('GetStatus'), 5000).catch(() => undefined)
    if (status?.connected) await withLimit(this.client.call('Disconnect'), 5000).catch(() => {})
    await this.client?.stop()
    await this.panel.stop()
    await this.endpoints.stop()
  }
}

function withLimit<T>(work: Promise<T> | undefined, limitMs: number): Promise<T | undefined> {
  return Promise.race([work, new Promise<undefined>((resolve) => setTimeout(() => resolve(undefined), limitMs))])
}

export function artifactPath(name: string): string {
  const folder = join(programs.artifacts(), 'screenshots')
  mkdirSync(folder, { recursive: true })
  return join(folder, name)
}
