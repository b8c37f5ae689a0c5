// Plans and orders against the fixture panel's portal: buying with a coupon,
// checkout by QR code, payment page and free order, the page noticing the
// payment, the one-open-order rule, the order list's filter and cancelling,
// the panel's coupon refusals, and every look of the four pages.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions, type Look } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import { World } from './support/world'

const DEMO_SESSION = 'Bearer demo-auth-data'
const PLANS = /^(Plans|购买套餐)$/
const ORDERS = /^(Orders|我的订单)$/
const STANDARD = 'Standard 标准版'
const PREMIUM = 'Premium 高级版'

interface PanelOrder {
  trade_no: string
  status: number
  plan_id: number
  period: string
}

// The panel's customer API as the demo account, for what the test arranges
// or checks behind the page's back.
async function asDemo<T>(world: World, method: 'GET' | 'POST', path: string, body?: object): Promise<T> {
  const query = method === 'GET' && body ? `?${new URLSearchParams(body as Record<string, string>)}` : ''
  const response = await fetch(`${world.panel.base}/api/v1${path}${query}`, {
    method,
    headers: { Authorization: DEMO_SESSION, 'Content-Type': 'application/json', Accept: 'application/json' },
    body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
  })
  const answer = (await response.json()) as { data?: T; message?: string }
  if (!response.ok) throw new Error(`${path}: ${response.status} ${answer.message}`)
  return answer.data as T
}

const ordersOf = (world: World, status?: number) =>
  asDemo<PanelOrder[]>(world, 'GET', '/user/order/fetch', status === undefined ? undefined : { status: String(status) })

// The payment arriving at the panel, as the payment provider's callback would.
async function paymentArrives(world: World, tradeNo: string): Promise<void> {
  const response = await fetch(`${world.panel.base}/__fixture/orders/${tradeNo}/pay`, { method: 'POST' })
  expect(response.status).toBe(200)
}

async function checksOf(world: World, tradeNo: string): Promise<number> {
  const requests = (await world.panel.requests()) as unknown as { path: string; target: string }[]
  return requests.filter((request) => request.path === '/api/v1/user/order/check' && request.target.includes(tradeNo)).length
}

async function openSection(page: Page, name: RegExp): Promise<void> {
  await page.getByRole('navigation').getByRole('link', { name }).click()
  await page.getByRole('heading', { level: 1, name }).waitFor()
}

async function signedInOn(world: World, section: RegExp, options = {}): Promise<Page> {
  const page = await world.openPage(options)
  await onSignInPage(page)
  await signIn(page, DEMO, false)
  await onVpnPage(page)
  await openSection(page, section)
  return page
}

// The look of the flows' pages (the default page options).
const FLOW_LOOK: Look = { language: 'en-US', scheme: 'light', width: 1200, height: 1000 }

const planCard = (page: Page, name: string) => page.getByRole('article', { name })
const toast = (page: Page, text: string | RegExp) => page.locator('.toast').filter({ hasText: text })
const summaryRow = (page: Page, label: string) => page.locator('dl > div').filter({ has: page.getByText(label, { exact: true }) })

// From the plan list to the plan's page, with the period chosen.
async function choosePlan(page: Page, plan: string, action: string, period: string): Promise<void> {
  await planCard(page, plan).getByRole('link', { name: action }).click()
  await page.getByRole('heading', { level: 1, name: plan }).waitFor()
  await page.getByRole('radio', { name: new RegExp(`^${period}`) }).check()
}

async function applyCoupon(page: Page, code: string): Promise<void> {
  await page.getByLabel('Coupon code').fill(code)
  await page.getByRole('button', { name: 'Apply' }).click()
}

async function placeOrder(page: Page): Promise<string> {
  await page.getByRole('button', { name: 'Place order' }).click()
  await page.getByRole('heading', { level: 1, name: 'Order' }).waitFor()
  return (await summaryRow(page, 'Order number').locator('dd').innerText()).trim()
}

describe('buying and paying', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  // Every test starts from the scenario's accounts, orders and coupons.
  beforeEach(async () => world.panel.replaceScenario(world.scenario))
  afterAll(async () => world?.stop())

  it('buys a plan with a coupon, pays by QR code, and notices the payment', async () => {
    const page = await signedInOn(world, PLANS)
    const standard = planCard(page, STANDARD)
    await standard.getByText('Your plan').waitFor()
    // 19.99 arrives as 1998.9999999999998 cents.
    expect(await standard.locator('.price').filter({ hasText: 'Monthly' }).locator('dd').innerText()).toBe('¥19.99')
    expect(await planCard(page, PREMIUM).getByRole('link').innerText()).toBe('Switch to this plan')

    await choosePlan(page, STANDARD, 'Renew', 'Monthly')
    await applyCoupon(page, 'save5')
    await page.getByText('¥5 off Standard monthly applied').waitFor()
    expect(await summaryRow(page, 'Coupon discount').locator('dd').innerText()).toBe('−¥5.00')
    expect(await summaryRow(page, 'Total').locator('dd').innerText()).toBe('¥14.99')

    const tradeNo = await placeOrder(page)
    expect(tradeNo).toMatch(/^\d{25}$/)
    // The panel charges whole cents of its float price, less coupon and balance.
    expect(await summaryRow(page, 'Discount').locator('dd').innerText()).toBe('−¥5.00')
    expect(await summaryRow(page, 'Paid from balance').locator('dd').innerText()).toBe('−¥5.00')
    const alipay = page.getByRole('radio', { name: /Alipay/ })
    await expect.poll(() => alipay.isChecked()).toBe(true)
    await page.getByText('Fee: 0.6%').waitFor()
    expect(await summaryRow(page, 'Handling fee').locator('dd').innerText()).toBe('+¥0.06')
    expect(await summaryRow(page, 'Total with fee').locator('dd').innerText()).toBe('¥10.04')

    await page.getByRole('button', { name: 'Pay ¥10.04' }).click()
    const code = page.getByRole('img', { name: 'Payment QR code for ¥10.04' })
    await code.waitFor()
    expect(await code.getAttribute('src')).toMatch(/^data:image\/png;base64,/)
    await expect.poll(() => checksOf(world, tradeNo)).toBeGreaterThan(0)

    await paymentArrives(world, tradeNo)
    await page.getByRole('heading', { name: 'Payment received' }).waitFor({ timeout: 8000 })
    await page.locator('.badge').getByText('Completed').waitFor()
    expect(await summaryRow(page, 'Total paid').locator('dd').innerText()).toBe('¥10.04')
    const findings: string[] = []
    await capture(page, 'order-paid', FLOW_LOOK, findings)
    expect(findings).toEqual([])
    const watched = await checksOf(world, tradeNo)
    await page.waitForTimeout(3500)
    expect(await checksOf(world, tradeNo)).toBe(watched)

    await page.getByRole('link', { name: 'Go to the VPN' }).click()
    await onVpnPage(page)
  })

  it('stops watching the order when the page is left', async () => {
    const page = await signedInOn(world, PLANS)
    await choosePlan(page, STANDARD, 'Renew', 'Monthly')
    const tradeNo = await placeOrder(page)
    await page.getByRole('button', { name: /^Pay ¥/ }).click()
    await page.getByRole('heading', { name: 'Scan to pay' }).waitFor()
    await expect.poll(() => checksOf(world, tradeNo)).toBeGreaterThan(0)

    await openSection(page, ORDERS)
    const checks = await checksOf(world, tradeNo)
    await page.waitForTimeout(6000)
    expect(await checksOf(world, tradeNo)).toBe(checks)
  })

  it('offers to cancel the unpaid order in the way, then places the new one', async () => {
    const waiting = await asDemo<string>(world, 'POST', '/user/order/save', { plan_id: 2, period: 'month_price' })
    const page = await signedInOn(world, PLANS)
    await choosePlan(page, STANDARD, 'Renew', 'Yearly')
    await page.getByRole('button', { name: 'Place order' }).click()

    const dialog = page.getByRole('dialog', { name: 'An order is still open' })
    await dialog.waitFor()
    expect(await dialog.innerText()).toContain(`You have an unpaid order: ${PREMIUM}, Monthly,`)
    const findings: string[] = []
    await capture(page, 'open-order-dialog', FLOW_LOOK, findings)
    expect(findings).toEqual([])
    await dialog.getByRole('button', { name: 'Cancel it and place this order' }).click()
    await page.getByRole('heading', { level: 1, name: 'Order' }).waitFor()
    const tradeNo = (await summaryRow(page, 'Order number').locator('dd').innerText()).trim()
    expect(await summaryRow(page, 'Period').locator('dd').innerText()).toBe('Yearly')

    const orders = await ordersOf(world)
    expect(orders.find((order) => order.trade_no === waiting)?.status).toBe(2)
    expect(orders.find((order) => order.trade_no === tradeNo)).toMatchObject({ status: 0, plan_id: 1, period: 'year_price' })
  })

  it('completes an order that the coupon and balance pay in full', async () => {
    // The commission moved to the balance: ¥30 covers the whole order.
    await asDemo(world, 'POST', '/user/transfer', { transfer_amount: 2500 })
    const page = await signedInOn(world, PLANS)
    await choosePlan(page, STANDARD, 'Renew', 'Monthly')
    await applyCoupon(page, 'SAVE5')
    await page.getByText('¥5 off Standard monthly applied').waitFor()
    const tradeNo = await placeOrder(page)

    await page.getByText('Nothing is left to pay').waitFor()
    await page.getByRole('button', { name: 'Complete the order' }).click()
    await toast(page, 'The order is complete: nothing was left to pay.').waitFor()
    await page.getByRole('heading', { name: 'Payment received' }).waitFor()
    expect((await ordersOf(world)).find((order) => order.trade_no === tradeNo)?.status).toBe(3)
  })

  it('opens the payment page in the browser and notices the payment made there', async () => {
    const page = await signedInOn(world, PLANS)
    await choosePlan(page, PREMIUM, 'Switch to this plan', 'Half-yearly')
    const tradeNo = await placeOrder(page)
    await page.getByRole('radio', { name: /Card/ }).check()
    await page.getByText('Fee: ¥1.00').waitFor()
    // ¥219 less the ¥5 balance, plus the card's fixed fee.
    expect(await summaryRow(page, 'Total with fee').locator('dd').innerText()).toBe('¥215.00')

    const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Pay ¥215.00' }).click()])
    expect(popup.url()).toBe(`${world.panel.base}/__fixture/pay/${tradeNo}`)
    await page.getByRole('button', { name: 'Open the payment page again' }).waitFor()
    await page.getByRole('heading', { name: 'Payment received' }).waitFor({ timeout: 8000 })
    await popup.close()
    const paid = (await ordersOf(world)).find((order) => order.trade_no === tradeNo)
    expect(paid?.status).toBe(3)
  })

  it('shows the panel’s refusal of a coupon and places no order with it', async () => {
    const page = await signedInOn(world, PLANS)
    await choosePlan(page, STANDARD, 'Renew', 'Yearly')
    await applyCoupon(page, 'NOPE')
    await page.getByRole('alert').getByText('Invalid coupon').waitFor()
    expect(await page.getByLabel('Coupon code').getAttribute('aria-invalid')).toBe('true')

    // SAVE5 holds for the monthly period only.
    await applyCoupon(page, 'SAVE5')
    await page.getByRole('alert').getByText('The coupon code cannot be used for this period').waitFor()
    await page.getByRole('button', { name: 'Place order' }).click()
    await page.getByRole('alert').getByText('The coupon code cannot be used for this period').waitFor()
    expect(await ordersOf(world, 0)).toEqual([])

    // Switching to the monthly period, the coupon holds.
    await page.getByRole('radio', { name: /^Monthly/ }).check()
    await applyCoupon(page, 'SAVE5')
    await page.getByText('¥5 off Standard monthly applied').waitFor()
  })

  it('offers the customer’s own hidden plan for renewal, without the traffic reset once expired', async () => {
    const page = await world.openPage()
    await onSignInPage(page)
    await signIn(page, { email: 'expired@korvath.example', password: DEMO.password }, false)
    // The VPN page tells about the plan (expired, or no nodes to use) first.
    await page.getByRole('dialog').waitFor()
    await page.keyboard.press('Escape')
    await openSection(page, PLANS)
    const legacy = planCard(page, 'Legacy 旧版')
    await legacy.getByText('Your plan').waitFor()
    expect(await page.getByRole('article').locator('h2').allInnerTexts()).toEqual(['Legacy 旧版', STANDARD, PREMIUM, 'Lite 一次性'])
    await legacy.getByRole('link', { name: 'Renew' }).click()
    await page.getByRole('heading', { level: 1, name: 'Legacy 旧版' }).waitFor()
    expect(await page.getByRole('group', { name: 'Billing period' }).locator('label').allInnerTexts()).toEqual(['Monthly\n¥15.00'])
  })

  it('shows a sold-out plan without a way to buy it', async () => {
    const plans = await asDemo<Record<string, unknown>[]>(world, 'GET', '/user/plan/fetch')
    const soldOut = plans.map((plan) => (plan.name === PREMIUM ? { ...plan, capacity_limit: 'Sold out' } : plan))
    await world.overridePanel({
      'GET /api/v1/user/plan/fetch': { json: { status: 'success', message: '操作成功', data: soldOut, error: null } },
    })
    try {
      const page = await signedInOn(world, PLANS)
      const premium = planCard(page, PREMIUM)
      await premium.locator('.badge').getByText('Sold out').waitFor()
      expect(await premium.getByRole('link').count()).toBe(0)
      expect(await premium.getByRole('button', { name: 'Sold out' }).isDisabled()).toBe(true)
      expect(await planCard(page, STANDARD).getByRole('link', { name: 'Renew' }).count()).toBe(1)
    } finally {
      await world.panel.replaceScenario(world.scenario)
    }
  })
})

describe('the order list', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it('filters by state and cancels a pending order', async () => {
    const pending = await asDemo<string>(world, 'POST', '/user/order/save', { plan_id: 3, period: 'onetime_price' })
    const page = await signedInOn(world, ORDERS)
    const rows = page.locator('li.order')
    const titles = () => rows.locator('h2').allInnerTexts()
    await expect.poll(titles).toEqual(['Lite 一次性', PREMIUM, STANDARD])
    expect(await rows.first().innerText()).toContain('Pending')
    expect(await rows.first().innerText()).toContain('One-time')
    expect(await rows.nth(1).innerText()).toContain('Plan change')
    expect(await rows.nth(2).innerText()).toContain('¥201.19')

    const filter = page.getByRole('radiogroup', { name: 'Show orders' })
    await filter.getByRole('radio', { name: 'Cancelled' }).click()
    await expect.poll(titles).toEqual([PREMIUM])
    await filter.getByRole('radio', { name: 'Completed' }).click()
    await expect.poll(titles).toEqual([STANDARD])
    // The panel takes states 0 to 3 only: credited orders are picked here.
    await filter.getByRole('radio', { name: 'Credited' }).click()
    await page.getByText('No orders here.').waitFor()
    const requests = (await world.panel.requests()) as unknown as { path: string; target: string }[]
    const fetches = requests.filter((request) => request.path === '/api/v1/user/order/fetch').map((request) => request.target)
    expect(fetches.some((target) => target.includes('status=4'))).toBe(false)

    await filter.getByRole('radio', { name: 'Pending' }).click()
    await expect.poll(titles).toEqual(['Lite 一次性'])
    await rows.first().getByRole('button', { name: 'Cancel order' }).click()
    const dialog = page.getByRole('dialog', { name: 'Cancel this order?' })
    expect(await dialog.innerText()).toContain(pending)
    await dialog.getByRole('button', { name: 'Cancel order' }).click()
    await toast(page, 'The order was cancelled.').waitFor()
    await page.getByText('No orders here.').waitFor()
    expect((await ordersOf(world)).find((order) => order.trade_no === pending)?.status).toBe(2)

    // The details of a finished order.
    await filter.getByRole('radio', { name: 'Completed' }).click()
    await rows.first().getByRole('link', { name: 'Details' }).click()
    await page.getByRole('heading', { level: 1, name: 'Order' }).waitFor()
    expect(await summaryRow(page, 'Total paid').locator('dd').innerText()).toBe('¥201.19')
    expect(await summaryRow(page, 'Handling fee').locator('dd').innerText()).toBe('+¥1.20')
  })
})

describe('every look of the plan and order pages', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
    // A pending order for the order pages to show.
    await asDemo(world, 'POST', '/user/order/save', { plan_id: 1, period: 'quarter_price', coupon_code: 'WELCOME10' })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    const english = look.language === 'en-US'
    const page = await signedInOn(world, PLANS, pageOptions(look))
    await planCard(page, STANDARD).waitFor()
    await capture(page, 'plans', look, findings)

    await planCard(page, STANDARD).getByRole('link', { name: english ? 'Renew' : '续费' }).click()
    await page.getByRole('heading', { level: 1, name: STANDARD }).waitFor()
    await page.getByLabel(english ? 'Coupon code' : '优惠码').fill('WELCOME10')
    await page.getByRole('button', { name: english ? 'Apply' : '使用' }).click()
    await page.locator('.applied').waitFor()
    await capture(page, 'plan-detail', look, findings)

    await openSection(page, ORDERS)
    await page.locator('li.order').first().waitFor()
    await capture(page, 'orders', look, findings)

    await page.locator('li.order').first().getByRole('link').click()
    await page.getByRole('radio').first().waitFor()
    await capture(page, 'order-detail', look, findings)
    await page.getByRole('button', { name: english ? /^Pay ¥/ : /^支付 ¥/ }).click()
    await page.locator('.qr img').waitFor()
    await capture(page, 'order-detail-qr', look, findings)
    await page.getByRole('button', { name: english ? 'Choose another method' : '换一种支付方式' }).click()
    expect(findings).toEqual([])
  })
})
