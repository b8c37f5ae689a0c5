// What the page loads before its first screen: the client's page opened in
// headless chromium (fresh profile) as on a first start, every response
// recorded until the sign-in form shows and for one second after, with its
// size as served and gzipped (zlib level 6, the usual default, and level 9).
// Then the same for every script and style sheet in frontend/dist, loaded
// or not.
//
//   frontend/node_modules/.bin/vite-node bench/page/first_load.ts -- [--build build]

import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'
import { onSignInPage } from '../../frontend/e2e/support/pageActions'
import { World } from '../../frontend/e2e/support/world'
import { loadLine, options } from './bench_world'

const dist = fileURLToPath(new URL('../../frontend/dist/', import.meta.url))

interface Loaded {
  path: string
  type: string
  bytes: number
  gzip6: number
  gzip9: number
  encoding: string
  beforeScreen: boolean
}

const kib = (bytes: number) => (bytes / 1024).toFixed(1).padStart(7)

function gzipSizes(body: Buffer) {
  return { bytes: body.length, gzip6: gzipSync(body).length, gzip9: gzipSync(body, { level: 9 }).length }
}

function table(rows: Loaded[]): void {
  console.log('  KiB as served | gzip -6 | gzip -9 | before screen | type       | path')
  for (const row of rows) {
    console.log(`  ${kib(row.bytes)}       | ${kib(row.gzip6)} | ${kib(row.gzip9)} | ${row.beforeScreen ? 'yes' : 'no '}           | ${row.type.padEnd(10)} | ${row.path}${row.encoding ? ` (${row.encoding})` : ''}`)
  }
}

function distFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name)
    return statSync(path).isDirectory() ? distFiles(path) : [path]
  })
}

options()
console.log(loadLine())
const world = await World.start()
try {
  const context = await world.browser.newContext({ viewport: { width: 800, height: 750 }, locale: 'en-US' })
  const page = await context.newPage()
  const loaded: Promise<Loaded>[] = []
  let screenShown = false
  page.on('response', (response) => {
    const url = new URL(response.url())
    if (url.origin !== world.client.origin) return
    const beforeScreen = !screenShown
    loaded.push(
      response.body().then(async (body) => ({
        path: url.pathname,
        type: response.request().resourceType(),
        encoding: (await response.headerValue('content-encoding')) ?? '',
        beforeScreen,
        ...gzipSizes(body),
      })),
    )
  })
  await page.goto(world.client.url)
  await onSignInPage(page)
  screenShown = true
  await page.waitForTimeout(1000)
  const rows = await Promise.all(loaded)
  console.log(`\nresponses from the client (${rows.length}), in order:`)
  table(rows)
  const counted = rows.filter((row) => row.beforeScreen && (row.type === 'script' || row.type === 'stylesheet'))
  const sum = (key: 'bytes' | 'gzip6' | 'gzip9') => counted.reduce((total, row) => total + row[key], 0)
  console.log(
    `\nJS and CSS before the sign-in screen: ${counted.length} files, ${kib(sum('bytes')).trim()} KiB as served, ` +
      `${kib(sum('gzip6')).trim()} KiB gzip -6 (${(sum('gzip6') / 1000).toFixed(1)} kB), ${kib(sum('gzip9')).trim()} KiB gzip -9`,
  )
  const others = rows.filter((row) => row.beforeScreen && !counted.includes(row))
  console.log(`everything else before the screen: ${others.length} files, ${kib(others.reduce((t, r) => t + r.gzip6, 0)).trim()} KiB gzip -6`)

  const bundle = distFiles(dist)
    .filter((path) => /\.(js|css)$/.test(path))
    .map((path) => ({ path: relative(dist, path), type: path.endsWith('.css') ? 'stylesheet' : 'script', encoding: '', beforeScreen: counted.some((row) => row.path === `/${relative(dist, path)}`), ...gzipSizes(readFileSync(path)) }))
  console.log(`\nscripts and style sheets in frontend/dist (${bundle.length}):`)
  table(bundle)
  await context.close()
} finally {
  await world.stop()
}
console.log(loadLine())
