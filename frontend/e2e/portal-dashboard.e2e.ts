// The dashboard, the traffic page and the notices in the header, against
// the fixture panel's portal: the plan, the subscription link copied and
// as a QR code, imports into other apps, the traffic-reset order, notices
// (pages 1 and 2, the pop-up, hostile HTML), this month's traffic, and
// every look of these screens.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { formatBytes } from '../src/lib/format'
import { capture, LOOKS, pageOptions, type Look } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import type { PageOptions } from './support/world'
import { World } from './support/world'

type Scenario = Record<string, unknown> & { notices: Record<string, unknown>[]; routes: Record<string, unknown> }

const EXPIRED = { email: 'expired@korvath.example', password: 'demo-password' }
const FRIEND = { email: 'friend@korvath.example', password: 'demo-password' }
const DEMO_AUTH = 'Bearer demo-auth-data'

const DASHBOARD = /^(Dashboard|仪表盘)$/
const TRAFFIC = /^(Traffic|流量明细)$/

// The portal, with the official-apps document where the client looks for it.
function story(extraNotices: Record<string, unknown>[] = []): Scenario {
  const scenario = portalScenario() as Scenario
  scenario.routes['GET /apps.json'] = scenario.routes['GET /apps/official.json']
  scenario.notices = [...scenario.notices, ...extraNotices]
  return scenario
}

async function panelData<T>(world: World, path: string): Promise<T> {
  const response = await fetch(`${world.panel.base}/api/v1${path}`, { headers: { Authorization: DEMO_AUTH } })
  return ((await response.json()) as { data: T }).data
}

async function openSection(page: Page, name: RegExp): Promise<void> {
  await page.getByRole('navigation').getByRole('link', { name }).click()
  await page.getByRole('heading', { level: 1, name }).waitFor()
}

async function signedIn(world: World, account = DEMO, options: PageOptions = {}, before?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await world.openPage(options)
  await before?.(page)
  await onSignInPage(page)
  await signIn(page, account, false)
  await onVpnPage(page)
  // An account without a usable plan is told so on the VPN page first.
  if (account !== DEMO) {
    await page.getByRole('dialog').first().waitFor()
    await closeDialogs(page)
  }
  return page
}

// Until none comes back for a moment: a notice may pop up after another dialog.
async function closeDialogs(page: Page): Promise<void> {
  for (let quiet = 0; quiet < 3; ) {
    if ((await page.getByRole('dialog').count()) > 0) {
      quiet = 0
      await page.keyboard.press('Escape')
    } else {
      ++quiet
    }
    await page.waitForTimeout(200)
  }
}

// The other-apps file as a provider might write it.
const APPS_FILE = [
  { id: 'b64', name: 'Base64 App', platforms: ['Linux', 'Windows'], importLinkPrefix: 'b64app://import?config=', importLinkMethod: 'base64_encode', flag: 'b64flag', icon: '/images/apps/nekobox.svg', enable: true },
  { id: 'plain', name: 'Plain App', platforms: ['Linux'], urlScheme: 'plainapp://sub', importLinkMethod: 'none', flag: 'plain', enable: true },
  { id: 'off', name: 'Disabled App', platforms: ['Linux'], importLinkPrefix: 'off://x?url=', flag: 'off', enable: false },
  { id: 'win', name: 'Windows App', platforms: ['Windows'], importLinkPrefix: 'win://x?url=', flag: 'win', enable: true },
  { id: 'broken', name: 'Broken App', platforms: ['Linux'], importLinkMethod: 'rot13', importLinkPrefix: 'broken://x?url=' },
]

function serveAppsFile(body: string, status = 200) {
  return async (page: Page) => {
    await page.route('**/subscribe_3rd_client_config.json', (route) => route.fulfill({ status, contentType: 'application/json', body }))
  }
}

describe('the dashboard', () => {
  let world: World
  let subscriptionUrl: string
  beforeAll(async () => {
    world = await World.start({ story: story() })
    subscriptionUrl = `${world.panel.base}/s/demo-subscription-token`
  })
  afterAll(async () => world?.stop())

  it('shows the plan, copies the link, switches the QR code’s types and builds import links', async () => {
    const page = await signedIn(world, DEMO, {}, serveAppsFile(JSON.stringify(APPS_FILE)))
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.client.origin })
    await openSection(page, DASHBOARD)

    const plan = page.getByRole('region', { name: 'Standard 标准版' })
    await plan.getByText('23.00 GB of 100.00 GB').waitFor()
    expect(await plan.getByRole('meter', { name: 'Traffic used' }).getAttribute('aria-valuenow')).toBe('23')
    await plan.getByText('Traffic resets in 14 days').waitFor()
    expect(await plan.locator('dd').allInnerTexts()).toEqual(['77.00 GB', expect.stringMatching(/^20(29-12-31|30-01-01)$/), expect.stringMatching(/ (MB|GB)$/)])

    const link = page.getByRole('textbox', { name: 'Subscription link' })
    expect(await link.inputValue()).toBe(subscriptionUrl)
    await page.getByRole('button', { name: 'Copy: Subscription link' }).click()
    await page.locator('.toast').filter({ hasText: 'Copied.' }).waitFor()
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(subscriptionUrl)

    const qr = page.getByRole('img', { name: /^QR code of the subscription link \(Auto\)/ })
    const autoImage = await qr.getAttribute('src')
    expect(autoImage).toMatch(/^data:image\/png;base64,/)
    const types = page.getByRole('radiogroup', { name: 'Node types' })
    const images = new Set([autoImage])
    for (const [name, types_] of [['VMess', 'vmess'], ['All', 'shadowsocks%7Cvmess'], ['Shadowsocks', 'shadowsocks']]) {
      await types.getByRole('radio', { name }).click()
      const image = page.getByRole('img', { name: new RegExp(`^QR code of the subscription link \\(${name}\\)`) })
      await expect.poll(() => image.getAttribute('src')).not.toBe(autoImage)
      images.add(await image.getAttribute('src'))
      expect(await link.inputValue()).toBe(`${subscriptionUrl}?types=${types_}`)
    }
    expect(images.size).toBe(4)
    await page.getByRole('button', { name: 'Copy: Subscription link' }).click()
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(`${subscriptionUrl}?types=shadowsocks`)
    await types.getByRole('radio', { name: 'Auto' }).click()
    await expect.poll(() => qr.getAttribute('src')).toBe(autoImage)

    // This machine is Linux: the Linux apps of the file, enabled and usable.
    const apps = page.getByRole('region', { name: 'Import into other proxy apps' })
    await apps.getByRole('link', { name: 'Import into Base64 App' }).waitFor()
    expect(await apps.getByRole('link').allInnerTexts()).toEqual(['Base64 App', 'Plain App'])
    const base64 = Buffer.from(`${subscriptionUrl}?flag=b64flag`).toString('base64')
    expect(await apps.getByRole('link', { name: 'Import into Base64 App' }).getAttribute('href')).toBe(`b64app://import?config=${base64}`)
    expect(await apps.getByRole('link', { name: 'Import into Plain App' }).getAttribute('href')).toBe(`plainapp://sub?url=${subscriptionUrl}?flag=plain`)

    // Nothing here takes the link, so the window keeps the focus.
    await apps.getByRole('link', { name: 'Import into Plain App' }).click()
    await apps.getByRole('status').filter({ hasText: 'Plain App does not seem to be installed on this device.' }).waitFor()

    const official = page.getByRole('region', { name: 'Official apps' })
    await official.getByText('3.0.4').first().waitFor()
    expect(await official.getByRole('listitem').first().innerText()).toMatch(/^Linux\s*3\.0\.4\s*This device$/)
    expect(await official.getByRole('link', { name: 'All downloads' }).isVisible()).toBe(true)
  })

  it('offers the built-in apps when the file cannot be read or holds nothing usable', async () => {
    for (const [body, status] of [['not found', 404], ['{"apps": []}', 200], [JSON.stringify([APPS_FILE[4]]), 200]] as const) {
      const page = await signedIn(world, DEMO, {}, serveAppsFile(body, status))
      await openSection(page, DASHBOARD)
      const apps = page.getByRole('region', { name: 'Import into other proxy apps' })
      await apps.getByRole('link', { name: 'Import into Hiddify' }).waitFor()
      expect(await apps.getByRole('link').allInnerTexts()).toEqual(['Hiddify', 'SingBox', 'Fclash'])
      expect(await apps.getByRole('link', { name: 'Import into SingBox' }).getAttribute('href')).toBe(
        `sing-box://import-remote-profile?url=${encodeURIComponent(`${subscriptionUrl}?flag=sing-box`)}`,
      )
      await page.context().close()
    }
  })

  it('creates a traffic-reset order and goes to it; a second one is refused while the first is unpaid', async () => {
    const page = await signedIn(world)
    await openSection(page, DASHBOARD)
    await page.getByRole('button', { name: 'Reset traffic · ¥9.99' }).click()
    const dialog = page.getByRole('dialog', { name: 'Reset the traffic' })
    await dialog.getByText('This creates an order of ¥9.99.').waitFor()
    await dialog.getByRole('button', { name: 'Cancel' }).click()
    await dialog.waitFor({ state: 'hidden' })

    await page.getByRole('button', { name: 'Reset traffic · ¥9.99' }).click()
    await dialog.getByRole('button', { name: 'Create the order' }).click()
    await page.getByRole('heading', { level: 1, name: DASHBOARD }).waitFor({ state: 'detached' })

    const orders = await panelData<{ trade_no: string; period: string }[]>(world, '/user/order/fetch')
    const reset = orders.filter((order) => order.period === 'reset_price')
    // ¥9.99, of which the account's ¥5 balance pays a part.
    expect(reset).toEqual([expect.objectContaining({ plan_id: 1, type: 4, status: 0, total_amount: 499, balance_amount: 500 })])
    const opened = (await world.panel.requests()).filter((request) => request.path === '/api/v1/user/order/detail')
    expect(opened.map((request) => new URL((request as unknown as { target: string }).target, world.panel.base).searchParams.get('trade_no'))).toContain(reset[0].trade_no)

    await openSection(page, DASHBOARD)
    await page.getByRole('button', { name: 'Reset traffic · ¥9.99' }).click()
    await dialog.getByRole('button', { name: 'Create the order' }).click()
    await dialog.getByRole('alert').filter({ hasText: /unpaid|pending/i }).waitFor()
    await dialog.getByRole('alert').getByRole('link', { name: 'My orders' }).waitFor()
    expect((await panelData<{ period: string }[]>(world, '/user/order/fetch')).filter((order) => order.period === 'reset_price')).toHaveLength(1)

  })

  it.each([
    ['an expired plan', EXPIRED, 'Your plan has expired', 'Renew', '/images/card-expired-plan.svg'],
    ['no plan', FRIEND, 'No plan yet', 'Choose a plan', '/images/card-no-plan.svg'],
  ])('%s: the plan card leads to the plans', async (_, account, heading, action, image) => {
    const page = await signedIn(world, account)
    await openSection(page, DASHBOARD)
    const plan = page.getByRole('region', { name: heading })
    await plan.waitFor()
    expect(await plan.locator('img').getAttribute('src')).toBe(image)
    expect(await plan.getByRole('link', { name: action }).getAttribute('href')).toBe('/plan')
    expect(await page.getByRole('button', { name: /^Reset traffic/ }).count()).toBe(0)
  })
})

// Notices for the header: seven (two pages), one tagged as a pop-up, one
// with HTML that would run if it were not sanitised.
const POPUP_NOTICE = { id: 20, title: 'Planned maintenance tonight', content: '<p>Nodes restart at <b>02:00</b>.</p>', tags: ['弹窗', 'Maintenance'], created_at: 1772409600 }
const HOSTILE_NOTICE = {
  id: 21,
  title: 'A notice with hostile HTML',
  content:
    '<p id="hostile">Hello<script>window.__ran = "script"</script><img src="x" onerror="window.__ran = \'onerror\'"><a href="javascript:window.__ran=\'link\'">click me</a><a href="https://example.com/ok">fine link</a></p>',
  created_at: 1772323300,
}
const FILLERS = [30, 31].map((id) => ({ id, title: `Older notice ${id}`, content: '<p>Older news.</p>', created_at: 1700000000 + id }))

describe('notices', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: story([POPUP_NOTICE, HOSTILE_NOTICE, ...FILLERS]) })
  })
  afterAll(async () => world?.stop())

  it('pops up the tagged notice once, lists both pages with an unread count, and runs nothing of a notice’s HTML', async () => {
    const page = await signedIn(world)
    const popUp = page.getByRole('dialog', { name: 'Planned maintenance tonight' })
    await popUp.getByText('Nodes restart at 02:00.').waitFor()
    await popUp.getByRole('button', { name: 'Got it' }).click()
    await popUp.waitFor({ state: 'hidden' })

    const requested = (await world.panel.requests())
      .filter((request) => request.path === '/api/v1/user/notice/fetch')
      .map((request) => new URL((request as unknown as { target: string }).target, world.panel.base).searchParams.get('current'))
    expect(requested).toEqual(['1', '2'])

    const button = page.locator('header').getByRole('button', { name: 'Notices, 6 unread' })
    await button.click()
    const list = page.getByRole('dialog', { name: 'Notices' })
    await list.getByRole('heading', { name: 'Older notice 30' }).waitFor()
    expect(await list.getByRole('heading', { level: 3 }).count()).toBe(7)
    expect(await list.getByText('New', { exact: true }).count()).toBe(6)

    const hostile = list.locator('#hostile')
    await hostile.getByText('click me').click()
    await page.waitForTimeout(300)
    expect(await hostile.locator('script, [onerror]').count()).toBe(0)
    expect(await hostile.getByText('click me').getAttribute('href')).toBeNull()
    expect(await hostile.getByText('fine link').getAttribute('href')).toBe('https://example.com/ok')
    expect(await page.evaluate(() => (window as unknown as { __ran?: string }).__ran)).toBeUndefined()

    await list.getByRole('button', { name: 'Close' }).click()
    await page.locator('header').getByRole('button', { name: 'Notices', exact: true }).waitFor()

    // Seen stays seen: no pop-up and no count after the page starts again.
    await page.reload()
    await onVpnPage(page)
    await page.locator('header').getByRole('button', { name: 'Notices', exact: true }).waitFor()
    await page.waitForTimeout(500)
    expect(await page.getByRole('dialog').count()).toBe(0)
  })

  it('the dashboard shows the newest notices and opens the whole list', async () => {
    const page = await signedIn(world)
    await page.getByRole('dialog', { name: 'Planned maintenance tonight' }).getByRole('button', { name: 'Got it' }).click()
    await openSection(page, DASHBOARD)
    const latest = page.getByRole('region', { name: 'Latest notices' })
    await latest.getByRole('heading', { level: 3 }).first().waitFor()
    expect(await latest.getByRole('heading', { level: 3 }).allInnerTexts()).toHaveLength(3)
    expect(await latest.locator('script, [onerror]').count()).toBe(0)
    await latest.getByRole('button', { name: 'All notices' }).click()
    await page.getByRole('dialog', { name: 'Notices' }).getByRole('heading', { name: 'Older notice 31' }).waitFor()
  })

  it('notices that cannot be read leave the header’s button; the list reads them again when opened and on request', async () => {
    // Fails at sign-in and once more when the list opens.
    await world.overridePanel({ 'GET /api/v1/user/notice/fetch': { status: 500, json: { message: '遇到了些问题，我们正在进行处理' }, times: 2 } })
    await fetch(`${world.panel.base}/__fixture/requests`, { method: 'DELETE' })
    const page = await signedIn(world)
    const button = page.locator('header').getByRole('button', { name: 'Notices', exact: true })
    await expect.poll(async () => (await world.panel.requests()).filter((request) => request.path === '/api/v1/user/notice/fetch').length).toBe(1)
    await button.click()
    const list = page.getByRole('dialog', { name: 'Notices' })
    await list.getByRole('alert').filter({ hasText: '遇到了些问题' }).waitFor()
    await list.getByRole('button', { name: 'Try again' }).click()
    await list.getByRole('heading', { name: 'Older notice 30' }).waitFor()
  })
})

describe('the traffic page', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: story() })
  })
  afterAll(async () => world?.stop())

  it('shows this month’s totals, chart and records', async () => {
    const records = await panelData<{ u: number; d: number; server_rate: string }[]>(world, '/user/stat/getTrafficLog')
    expect(records.length).toBeGreaterThan(0)
    const sum = (pick: (record: (typeof records)[number]) => number) => records.reduce((total, record) => total + pick(record), 0)

    const page = await signedIn(world)
    await openSection(page, TRAFFIC)
    await expect.poll(() => page.locator('[data-total="upload"]').innerText()).toBe(formatBytes(sum((record) => record.u)))
    expect(await page.locator('[data-total="download"]').innerText()).toBe(formatBytes(sum((record) => record.d)))
    expect(await page.locator('[data-total="charged"]').innerText()).toBe(formatBytes(sum((record) => Math.round((record.u + record.d) * Number(record.server_rate)))))

    const table = page.getByRole('table', { name: 'Traffic records of this month' })
    expect(await table.locator('tbody tr').count()).toBe(records.length)
    expect(await table.locator('thead th').allInnerTexts()).toEqual(['Date', 'Upload', 'Download', 'Multiplier', 'Charged'])
    expect(await table.locator('tbody tr').first().locator('td').nth(2).innerText()).toBe('1×')
    expect(await page.getByRole('img', { name: /^Upload and download by day this month/ }).isVisible()).toBe(true)
  })

  it('a failed read says so and reads again on request', async () => {
    await world.overridePanel({ 'GET /api/v1/user/stat/getTrafficLog': { status: 500, json: { message: '遇到了些问题，我们正在进行处理' }, times: 1 } })
    const page = await signedIn(world)
    await openSection(page, TRAFFIC)
    await page.getByRole('alert').filter({ hasText: '遇到了些问题' }).waitFor()
    await page.getByRole('button', { name: 'Try again' }).click()
    await page.getByRole('table', { name: 'Traffic records of this month' }).waitFor()
  })
})

describe('every look', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: story([POPUP_NOTICE]) })
  })
  afterAll(async () => world?.stop())

  async function screens(look: Look, findings: string[]) {
    const page = await signedIn(world, DEMO, pageOptions(look))
    const popUp = page.getByRole('dialog').filter({ hasText: /02:00/ })
    await popUp.waitFor()
    await capture(page, 'notice-popup', look, findings)
    await page.keyboard.press('Escape')
    await popUp.waitFor({ state: 'hidden' })

    await openSection(page, DASHBOARD)
    await page.locator('.qr-image').waitFor()
    await page.locator('.official li').first().waitFor()
    await capture(page, 'dashboard', look, findings)
    await page.locator('main').evaluate((main) => main.scrollTo(0, main.scrollHeight))
    await capture(page, 'dashboard-end', look, findings)

    await page.locator('header').getByRole('button', { name: /^(Notices|公告)/ }).click()
    await page.getByRole('dialog').locator('article').first().waitFor()
    await capture(page, 'notices', look, findings)
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'hidden' })

    await page.getByRole('button', { name: /^(Reset traffic|重置流量) · / }).click()
    await page.getByRole('dialog').waitFor()
    await capture(page, 'reset-traffic', look, findings)
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'hidden' })

    await openSection(page, TRAFFIC)
    await page.getByRole('table').waitFor()
    await capture(page, 'traffic', look, findings)
    await page.context().close()

    const expired = await signedIn(world, EXPIRED, pageOptions(look))
    await openSection(expired, DASHBOARD)
    await expired.locator('.card-image').waitFor()
    await capture(expired, 'dashboard-expired', look, findings)
    await expired.context().close()
  }

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    await screens(look, findings)
    expect(findings).toEqual([])
  })
})
