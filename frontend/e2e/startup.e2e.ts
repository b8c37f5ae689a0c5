import { afterEach, describe, expect, it } from 'vitest'
import { nodeButton, onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN } from './support/scenario'
import { World } from './support/world'

let world: World
afterEach(async () => world?.stop())

describe('starting the page', () => {
  it('shows an update bar when the official apps document is newer', async () => {
    world = await World.start({ appsVersion: '3.1.0' })
    const page = await world.openPage()
    const bar = page.getByRole('status').filter({ hasText: 'Version 3.1.0 is available.' })
    await bar.waitFor()
    expect(await bar.getByRole('link', { name: 'Download' }).getAttribute('href')).toBe(`${world.panel.base}/download/linux`)
    await bar.getByRole('button', { name: 'Dismiss the update notice' }).click()
    await bar.waitFor({ state: 'detached' })
  })

  it('shows no update bar for the version it runs', async () => {
    world = await World.start({ appsVersion: '3.0.4' })
    const page = await world.openPage()
    await onSignInPage(page)
    await expect.poll(async () => (await world.panel.requests()).some((request) => request.path === '/apps.json')).toBe(true)
    await page.waitForTimeout(300)
    expect(await page.getByText(/is available/).count()).toBe(0)
  })

  it('shows the network page when no mirror of the API list answers', async () => {
    world = await World.start({ apiConfig: { ossConfigUrls: ['http://127.0.0.1:9/api.json'] } })
    const page = await world.openPage()
    await page.getByRole('heading', { name: 'Cannot reach the service' }).waitFor()
    expect(await page.title()).toBe('No connection | Korvath VPN')
    await page.getByRole('button', { name: 'Try again now' }).waitFor()
  })

  it('signs out to the sign-in page when the panel no longer accepts the sign-in, and comes back', async () => {
    world = await World.start()
    // Only the page asks for the server list; the client's own requests go on.
    await world.overridePanel({ 'GET /api/v1/user/server/fetch': { status: 401, json: { message: 'Unauthenticated.' }, times: 1 } })
    const page = await world.openPage()
    await onSignInPage(page)
    await signIn(page, ANN, false)
    await expect.poll(async () => (await world.panel.requests()).some((request) => request.path.endsWith('/user/server/fetch'))).toBe(true)
    await expect.poll(() => page.evaluate(() => localStorage.getItem('auth_data'))).toBeNull()
    await onSignInPage(page)
    expect(await page.title()).toBe('Sign in | Korvath VPN')
    await signIn(page, ANN, false)
    await onVpnPage(page)
    await nodeButton(page, 'JP Tokyo 01').waitFor()
  })

  it('keeps the chosen language across a reload', async () => {
    world = await World.start()
    const page = await world.openPage({ locale: 'en-US' })
    await onSignInPage(page)
    await page.getByRole('button', { name: '简体中文' }).click()
    await expect.poll(() => page.title()).toBe('登录 | Korvath VPN')
    await page.reload()
    await onSignInPage(page)
    await expect.poll(() => page.title()).toBe('登录 | Korvath VPN')
    expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('language')])).toEqual(['zh-CN', 'zh-CN'])
    await page.getByRole('button', { name: '登录' }).waitFor()
  })
})
