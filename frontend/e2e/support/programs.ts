// The programs an end-to-end test runs: the fixture panel, the client
// (headless, in a home and working folder of its own, with the stand-in
// core in its core folder) and chromium.

import { spawn, type ChildProcess } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type Browser } from 'playwright-core'

function required(name: string): string {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set: run the end-to-end tests through ctest (frontend_e2e)`)
  return value
}

export const programs = {
  client: () => required('KORVATH_CLIENT'),
  panel: () => required('KORVATH_FIXTURE_PANEL'),
  core: () => required('KORVATH_FIXTURE_CORE'),
  artifacts: () => process.env.KORVATH_ARTIFACTS ?? join(tmpdir(), 'korvath-e2e-artifacts'),
}

export async function waitFor<T>(what: string, probe: () => T | undefined | null | false, limitMs = 15000): Promise<T> {
  const deadline = Date.now() + limitMs
  for (;;) {
    const value = probe()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 25))
  }
}

function fileText(path: string): string {
  try {
    return readFileSync(path, 'utf8').trim()
  } catch {
    return ''
  }
}

class Program {
  private exited: Promise<number | null>
  constructor(
    readonly child: ChildProcess,
    readonly outputFile: string,
  ) {
    this.exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)))
  }
  output(): string {
    return fileText(this.outputFile)
  }
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM')
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000)
    await this.exited
    clearTimeout(timer)
  }
}

export class FixturePanel extends Program {
  constructor(
    child: ChildProcess,
    outputFile: string,
    readonly base: string,
  ) {
    super(child, outputFile)
  }

  static async start(folder: string, scenario: unknown): Promise<FixturePanel> {
    const scenarioFile = join(folder, 'scenario.json')
    const portFile = join(folder, 'panel.port')
    const outputFile = join(folder, 'panel.log')
    writeFileSync(scenarioFile, JSON.stringify(scenario, null, 2))
    const out = (await import('node:fs')).openSync(outputFile, 'w')
    const child = spawn(programs.panel(), ['--scenario', scenarioFile, '--port-file', portFile], { stdio: ['ignore', out, out] })
    const port = await waitFor('the fixture panel', () => fileText(portFile))
    return new FixturePanel(child, outputFile, `http://127.0.0.1:${port}`)
  }

  async replaceScenario(scenario: unknown): Promise<void> {
    const response = await fetch(`${this.base}/__fixture/scenario`, { method: 'PUT', body: JSON.stringify(scenario) })
    if (!response.ok) throw new Error(`scenario refused: ${await response.text()}`)
  }

  async requests(): Promise<{ method: string; path: string; headers: { name: string; value: string }[] }[]> {
    return (await fetch(`${this.base}/__fixture/requests`)).json()
  }
}

export interface ClientFolders {
  home: string
  work: string
}

// A home and working folder that outlive one run of the client, so a test
// can start it again as the user would.
export function clientFolders(root: string, panelBase: string, apiConfig?: unknown): ClientFolders {
  const home = join(root, 'home')
  const work = join(root, 'work')
  mkdirSync(join(work, 'frontend/public'), { recursive: true })
  mkdirSync(join(work, 'extra/mihomo/Linux'), { recursive: true })
  mkdirSync(home, { recursive: true })
  const core = join(work, 'extra/mihomo/Linux/mihomo')
  if (!existsSync(core)) {
    copyFileSync(programs.core(), core)
    chmodSync(core, 0o755)
  }
  const config = apiConfig ?? {
    ossConfigUrls: [`${panelBase}/oss/api.json`],
    officialAppsConfigUrls: [`${panelBase}/apps.json`],
  }
  writeFileSync(join(work, 'frontend/public/api.config.json'), JSON.stringify(config))
  return { home, work }
}

export class Client extends Program {
  constructor(
    child: ChildProcess,
    outputFile: string,
    readonly url: string,
  ) {
    super(child, outputFile)
  }

  static async start(folders: ClientFolders, language = 'en_US.UTF-8'): Promise<Client> {
    const urlFile = join(folders.home, 'url')
    rmSync(urlFile, { force: true })
    const outputFile = join(folders.home, `client-${Date.now()}.log`)
    const out = (await import('node:fs')).openSync(outputFile, 'w')
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      HOME: folders.home,
      XDG_CONFIG_HOME: join(folders.home, '.config'),
      XDG_DATA_HOME: join(folders.home, '.local/share'),
      GSETTINGS_BACKEND: 'keyfile',
      LANG: language,
      // Never the machine's own service, sockets or units.
      PLOVER_RUNTIME_DIR: join(folders.home, 'run'),
      PLOVER_SYSTEMD_UNIT_DIR: join(folders.home, 'units'),
      // A development run: it takes the core and api.config.json from its working folder.
      KORVATH_RUN_MODE: 'dev',
    }
    // While working on the page: serve frontend/dist as built, no client rebuild.
    if (process.env.KORVATH_PAGE_DIR) env.KORVATH_PAGE_DIR = process.env.KORVATH_PAGE_DIR
    const child = spawn(programs.client(), ['--headless', '--url-file', urlFile], {
      cwd: folders.work,
      env,
      stdio: ['ignore', out, out],
    })
    const url = await waitFor('the client', () => fileText(urlFile))
    return new Client(child, outputFile, url)
  }

  get token(): string {
    return this.url.slice(this.url.indexOf('token=') + 'token='.length)
  }

  get origin(): string {
    return new URL(this.url).origin
  }

  // A bound method called the way tools call it, to see the client's state.
  async call<T = unknown>(method: string, argument?: unknown): Promise<T> {
    const response = await fetch(`${this.origin}/bridge/main/App/${method}`, {
      method: 'POST',
      headers: { 'X-Bridge-Token': this.token },
      body: argument === undefined ? '' : JSON.stringify(argument),
    })
    if (!response.ok) throw new Error(`${method}: HTTP ${response.status}`)
    return response.json() as Promise<T>
  }
}

export function scratchFolder(name: string): string {
  return mkdtempSync(join(tmpdir(), `korvath-e2e-${name}-`))
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.KORVATH_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}
