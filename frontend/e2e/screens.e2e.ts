// Every screen in both languages, light and dark, small and large window:
// a screenshot for people to look at, and an accessibility scan that must
// find nothing serious.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions, type Look } from './support/looks'
import { nodeButton, nodeRow, onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN, BOB } from './support/scenario'
import { World } from './support/world'
import { NETWORK_RETRY_KEY } from '../src/lib/retry'

async function openDialog(page: Page, button: RegExp, screen: string, look: Look, findings: string[]) {
  await page.getByRole('button', { name: button }).first().click()
  await page.getByRole('dialog').waitFor()
  await capture(page, screen, look, findings)
  await page.keyboard.press('Escape')
  await page.getByRole('dialog').waitFor({ state: 'hidden' })
}

describe('every screen', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ appsVersion: '3.1.0' })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('signed-in screens: $language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    const page = await world.openPage(pageOptions(look))
    await onSignInPage(page)
    await capture(page, 'signin', look, findings)
    await signIn(page, ANN, false)
    await onVpnPage(page)
    await nodeButton(page, 'JP Tokyo 01').click()
    for (const name of ['JP Tokyo 01', 'DE Frankfurt 03']) await nodeRow(page, name).locator('.latency + button').click()
    await page.locator('.latency .badge-danger').first().waitFor()
    await capture(page, 'vpn', look, findings)
    await openDialog(page, /^(Preferences|偏好设置)$/, 'preferences', look, findings)
    await openDialog(page, /^(TUN settings|TUN 设置)$/, 'tun-settings', look, findings)
    await page.locator('header').getByRole('button', { name: /^(Connect|连接)$/ }).click()
    await page.locator('header').getByRole('button', { name: /^(Disconnect|断开)$/ }).waitFor()
    await page.locator('.rates').waitFor()
    await capture(page, 'vpn-connected', look, findings)
    await page.locator('header').getByRole('button', { name: /^(Disconnect|断开)$/ }).click()
    await page.locator('header').getByRole('button', { name: /^(Connect|连接)$/ }).waitFor()
    expect(findings).toEqual([])
  })

  it.each(LOOKS.filter((look) => look.width === 600))('the no-plan notice: $language $scheme', async (look) => {
    const findings: string[] = []
    const page = await world.openPage(pageOptions(look))
    await onSignInPage(page)
    await signIn(page, BOB, false)
    await page.getByRole('dialog').waitFor()
    await capture(page, 'no-plan', look, findings)
    expect(findings).toEqual([])
  })
})

describe('the network page', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ apiConfig: { ossConfigUrls: ['http://127.0.0.1:9/api.json'] } })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    // As after several tries: the page waits its longest before it reloads
    // itself, so no reload falls into the screenshot or the scan.
    const page = await world.openPage({
      ...pageOptions(look),
      beforeLoad: (opened) => opened.addInitScript((key) => sessionStorage.setItem(key, '5'), NETWORK_RETRY_KEY),
    })
    await page.getByRole('heading', { name: /Cannot reach the service|无法连接到服务/ }).waitFor()
    await capture(page, 'network-error', look, findings)
    expect(findings).toEqual([])
  })
})
