import { readdirSync, readlinkSync } from 'node:fs'
import { afterEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { nodeButton, nodeRow, onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN } from './support/scenario'
import { World } from './support/world'

let world: World
afterEach(async () => world?.stop())

async function signedIn(): Promise<Page> {
  world = await World.start()
  const page = await world.openPage()
  await onSignInPage(page)
  await signIn(page, ANN, false)
  await onVpnPage(page)
  await nodeButton(page, 'JP Tokyo 01').waitFor()
  return page
}

interface Status {
  connected: boolean
  current_node: string
  mode: string
}

// Ends with SIGKILL every process that runs the program at `path`.
function killProgram(path: string): void {
  let killed = 0
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== path) continue
      process.kill(Number(pid), 'SIGKILL')
      killed++
    } catch {
      // gone already, or not ours to read
    }
  }
  if (killed === 0) throw new Error(`no process runs ${path}`)
}

async function testAll(page: Page, kind: 'TCP' | 'Real') {
  await page.getByRole('radio', { name: kind }).click()
  await page.getByRole('button', { name: 'Test all' }).click()
  await page.getByRole('button', { name: /^Testing \d+/ }).waitFor()
  await page.getByRole('button', { name: 'Test all' }).waitFor({ timeout: 30000 })
}

async function latency(page: Page, name: string): Promise<string> {
  return (await nodeRow(page, name).locator('.latency').innerText()).replace(/\s+/g, ' ')
}

describe('the VPN page', () => {
  it('lists the nodes with flags, multipliers and online state', async () => {
    const page = await signedIn()
    const flags = await Promise.all(
      ['JP Tokyo 01', 'US Seattle 02', 'DE Frankfurt 03'].map((name) => nodeRow(page, name).locator('img.flag').getAttribute('src')),
    )
    expect(flags).toEqual(['/flags/jp.svg', '/flags/us.svg', '/flags/de.svg'])
    expect(await nodeRow(page, '香港 Backup').locator('img.flag').count()).toBe(0)
    expect(await nodeRow(page, 'US Seattle 02').innerText()).toContain('×1.50')
    expect(await nodeRow(page, 'DE Frankfurt 03').innerText()).toContain('Offline')
    expect(await page.getByText('5.00 GB / 100.00 GB').count()).toBe(1)
  })

  it('tests every node at once, by TCP and by a real connection', async () => {
    const page = await signedIn()
    await nodeButton(page, 'JP Tokyo 01').click()
    // Without a connection the test connects first, through the chosen node.
    await testAll(page, 'TCP')
    expect((await world.client.call<Status>('GetStatus')).connected).toBe(true)
    expect(await latency(page, 'JP Tokyo 01')).toMatch(/^\d+ ms TCP · just now$/)
    expect(await latency(page, 'US Seattle 02')).toBe('Timeout TCP · just now')
    expect(await latency(page, 'DE Frankfurt 03')).toBe('Failed TCP · just now')

    await testAll(page, 'Real')
    expect(await latency(page, 'JP Tokyo 01')).toMatch(/^\d+ ms Real · just now$/)
    expect(await latency(page, 'US Seattle 02')).toBe('Timeout Real · just now')
    expect(await latency(page, 'DE Frankfurt 03')).toBe('Failed Real · just now')

    // One node again while nothing else runs; the unreachable ones can hide.
    await nodeRow(page, 'JP Tokyo 01').getByRole('button', { name: 'Test JP Tokyo 01 again' }).click()
    await expect.poll(() => latency(page, 'JP Tokyo 01')).toMatch(/^\d+ ms/)
    await page.getByRole('switch', { name: 'Hide unreachable' }).click()
    await expect.poll(() => page.locator('.row').count()).toBe(2)
  })

  it('connects, switches mode and node while connected, and disconnects', async () => {
    const page = await signedIn()
    await nodeButton(page, 'JP Tokyo 01').click()
    await page.getByRole('button', { name: 'Connect', exact: true }).click()
    await page.getByRole('button', { name: 'Disconnect', exact: true }).waitFor()
    expect(await world.client.call<Status>('GetStatus')).toMatchObject({ connected: true, current_node: 'JP Tokyo 01', mode: 'RULE' })
    const header = page.locator('header .status')
    await expect.poll(() => header.innerText()).toMatch(/JP Tokyo 01\s+Rule\s+\d\d:\d\d/)
    await page.locator('.rates').waitFor()

    await page.getByRole('radio', { name: 'Global' }).click()
    await expect.poll(async () => (await world.client.call<Status>('GetStatus')).mode).toBe('GLOBAL')
    await expect.poll(() => header.innerText()).toContain('Global')
    expect((await world.client.call<Status>('GetStatus')).connected).toBe(true)

    await nodeButton(page, '香港 Backup').click()
    await expect.poll(async () => (await world.client.call<Status>('GetStatus')).current_node).toBe('香港 Backup')
    await expect.poll(() => header.innerText()).toContain('香港 Backup')
    expect(await nodeButton(page, '香港 Backup').getAttribute('aria-pressed')).toBe('true')

    await page.getByRole('button', { name: 'Disconnect', exact: true }).click()
    await page.getByRole('button', { name: 'Connect', exact: true }).waitFor()
    expect((await world.client.call<Status>('GetStatus')).connected).toBe(false)
    expect(await header.innerText()).toContain('Not connected')
  })

  it('says so when the core stops while connected, and the proxy is off', async () => {
    const page = await signedIn()
    await nodeButton(page, 'JP Tokyo 01').click()
    await page.getByRole('button', { name: 'Connect', exact: true }).click()
    await page.getByRole('button', { name: 'Disconnect', exact: true }).waitFor()
    killProgram(world.folders.work + '/extra/mihomo/Linux/mihomo')

    const alert = page.getByRole('alert').filter({ hasText: 'Disconnected: the proxy core stopped unexpectedly.' })
    await alert.waitFor({ timeout: 10000 })
    await page.screenshot({ path: `${process.env.KORVATH_ARTIFACTS ?? '/tmp'}/screenshots/vpn-core-exited-en-US-light-1200x1000.png` })
    await page.getByRole('button', { name: 'Connect', exact: true }).waitFor()
    expect(await page.locator('header .status').innerText()).toContain('Not connected')
    expect(await world.client.call<Status & { disconnect_reason?: string }>('GetStatus')).toMatchObject({
      connected: false,
      disconnect_reason: 'core_exited',
    })
  })
})

describe('the VPN page by keyboard', () => {
  it('reaches every control with Tab and works them with Enter and Space', async () => {
    const page = await signedIn()
    const reached = new Set<string>()
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press('Tab')
      const name = await page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null
        if (!element || element === document.body) return ''
        const label = element.getAttribute('aria-label') || element.getAttribute('title') || element.innerText || ''
        return `${element.getAttribute('role') || element.tagName.toLowerCase()}:${label.split('\n')[0].trim()}`
      })
      reached.add(name)
    }
    for (const expected of [
      'button:Connect',
      'radio:Rule',
      'button:Compact window',
      'button:Preferences',
      'a:VPN',
      'button:Sign out',
      'input:',
      'select:Subscription order',
      'switch:Hide unreachable',
      'radio:TCP',
      'button:Test all',
      'button:Use node JP Tokyo 01',
      'button:Test JP Tokyo 01 again',
      'button:Pin JP Tokyo 01 to the top',
      'switch:TUN mode',
      'button:TUN settings',
      'button:Stop',
      'button:Refresh nodes',
    ]) {
      expect([...reached].some((name) => name.startsWith(expected)), `${expected} in ${[...reached].join(' | ')}`).toBe(true)
    }

    // Space picks a node; Enter pins it; arrows change the mode.
    await nodeButton(page, 'DE Frankfurt 03').focus()
    await page.keyboard.press('Space')
    await expect.poll(() => nodeButton(page, 'DE Frankfurt 03').getAttribute('aria-pressed')).toBe('true')
    await page.getByRole('button', { name: 'Pin DE Frankfurt 03 to the top' }).focus()
    await page.keyboard.press('Enter')
    await expect.poll(() => page.locator('.row .name').first().innerText()).toBe('DE Frankfurt 03')
    await page.getByRole('radio', { name: 'Rule' }).focus()
    await page.keyboard.press('ArrowRight')
    await expect.poll(() => page.getByRole('radio', { name: 'Global' }).getAttribute('aria-checked')).toBe('true')
  })
})
