// The referral and profile pages against the fixture panel's portal:
// invitation codes and links, commission transfer and records, reminders,
// password change, subscription link reset, and every look of both pages.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import { World } from './support/world'

type Scenario = Record<string, unknown> & { accounts: Record<string, unknown>[] }

const DAY = 86400

// The portal scenario with 23 commission records for the demo account, so
// that the records take three pages.
function storyWithRecords(): Scenario {
  const story = portalScenario() as Scenario
  const demo = story.accounts.find((entry) => entry.email === DEMO.email)!
  demo.commission_log = Array.from({ length: 23 }, (_, index) => ({
    order_amount: 1000 + index,
    trade_no: `20250101120101${String(index).padStart(11, '0')}`,
    get_amount: 100 + index,
    created_at: 1740787200 + index * DAY,
  }))
  return story
}

async function openSection(page: Page, name: RegExp): Promise<void> {
  await page.getByRole('navigation').getByRole('link', { name }).click()
  await page.getByRole('heading', { level: 1, name }).waitFor()
}

const REFERRAL = /^(Referral|邀请返利)$/
const PROFILE = /^(Profile|个人中心)$/

async function signedInOn(world: World, section: RegExp, options = {}, remember = false): Promise<Page> {
  const page = await world.openPage(options)
  await onSignInPage(page)
  await signIn(page, DEMO, remember)
  await onVpnPage(page)
  await openSection(page, section)
  return page
}

const toast = (page: Page, text: string | RegExp) => page.locator('.toast').filter({ hasText: text })

// The panel's record of requests to one endpoint, with query and body.
async function recorded(world: World, path: string): Promise<{ target: string; body: string }[]> {
  const requests = (await world.panel.requests()) as unknown as { path: string; target: string; body: string }[]
  return requests.filter((request) => request.path === path)
}

describe('the referral page', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: storyWithRecords() })
  })
  afterAll(async () => world?.stop())

  it('creates invitation codes, copies their links, and shows the panel’s limit', async () => {
    const page = await signedInOn(world, REFERRAL)
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: world.client.origin })
    const codes = page.getByTestId('invite-code')
    await expect.poll(() => codes.count()).toBe(1)
    await expect.poll(() => page.getByTestId('invite-link').first().innerText()).toBe(`${world.panel.base}/#/register?code=KORVATH8`)

    await page.getByRole('button', { name: 'New code' }).click()
    await toast(page, 'A new invitation code is ready.').waitFor()
    await expect.poll(() => codes.count()).toBe(2)
    const fresh = (await codes.locator('.code').allInnerTexts()).find((code) => code !== 'KORVATH8')!
    expect(fresh).toMatch(/^[A-Za-z0-9]{8}$/)

    await page.getByRole('button', { name: `Copy link: ${fresh}` }).click()
    await toast(page, 'Copied.').waitFor()
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`${world.panel.base}/#/register?code=${fresh}`)
    await page.getByRole('button', { name: 'Copy code: KORVATH8' }).click()
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('KORVATH8')

    // The panel allows five unused codes.
    for (let count = 3; count <= 5; ++count) {
      await page.getByRole('button', { name: 'New code' }).click()
      await expect.poll(() => codes.count()).toBe(count)
    }
    await page.getByRole('button', { name: 'New code' }).click()
    await page.getByRole('alert').filter({ hasText: 'The maximum number of creations has been reached' }).waitFor()
    expect(await codes.count()).toBe(5)
  })

  it('transfers commission to the balance, and shows the panel’s refusal of more than there is', async () => {
    const page = await signedInOn(world, REFERRAL)
    const available = page.getByTestId('commission-available')
    await expect.poll(() => available.innerText()).toBe('¥25.00')

    await page.getByRole('button', { name: 'Transfer to balance' }).click()
    const dialog = page.getByRole('dialog')
    const amount = dialog.getByLabel('Amount (¥)')
    expect(await amount.inputValue()).toBe('25.00')
    await amount.fill('1.234')
    await dialog.getByRole('button', { name: 'Continue' }).click()
    await dialog.getByText('Enter an amount above zero with at most two decimals').waitFor()
    await amount.fill('10')
    await dialog.getByRole('button', { name: 'Continue' }).click()
    await dialog.getByText('Move ¥10.00 of commission into your account balance?').waitFor()
    await dialog.getByRole('button', { name: 'Transfer' }).click()
    await toast(page, '¥10.00 moved to your balance.').waitFor()
    await expect.poll(() => available.innerText()).toBe('¥15.00')

    await page.getByRole('button', { name: 'Transfer to balance' }).click()
    await amount.fill('100')
    await dialog.getByRole('button', { name: 'Continue' }).click()
    await dialog.getByRole('button', { name: 'Transfer' }).click()
    await dialog.getByRole('alert').filter({ hasText: 'Insufficient commission balance' }).waitFor()
    expect(await amount.getAttribute('aria-invalid')).toBe('true')
    await dialog.getByRole('button', { name: 'Cancel' }).click()
    expect(await available.innerText()).toBe('¥15.00')

    const transfers = await recorded(world, '/api/v1/user/transfer')
    expect(transfers.map((request) => JSON.parse(request.body))).toEqual([
      { transfer_amount: 1000 },
      { transfer_amount: 10000 },
    ])

    // The balance: ¥5 before, ¥10 more now.
    await openSection(page, PROFILE)
    await expect.poll(() => page.getByTestId('account-balance').locator('dd').innerText()).toBe('¥15.00')
    expect(await page.getByTestId('account-commission').locator('dd').innerText()).toBe('¥15.00')
  })

  it('pages through the commission records', async () => {
    const page = await signedInOn(world, REFERRAL)
    const records = page.getByRole('region', { name: 'Commission records' })
    const rows = records.locator('tbody tr')
    await records.getByText('Page 1 of 3').waitFor()
    expect(await rows.count()).toBe(10)
    // Newest first: the 23rd record (¥1.22 of ¥10.22).
    expect(await rows.first().locator('td').allInnerTexts()).toEqual([expect.any(String), '¥10.22', '¥1.22'])

    await records.getByRole('button', { name: 'Next' }).click()
    await records.getByText('Page 2 of 3').waitFor()
    await expect.poll(() => rows.first().locator('td').nth(2).innerText()).toBe('¥1.12')
    await records.getByRole('button', { name: 'Next' }).click()
    await records.getByText('Page 3 of 3').waitFor()
    await expect.poll(() => rows.count()).toBe(3)
    expect(await records.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true)
    await records.getByRole('button', { name: 'Previous' }).click()
    await records.getByText('Page 2 of 3').waitFor()

    const asked = (await recorded(world, '/api/v1/user/invite/details')).map(
      (request) => new URL(request.target, world.panel.base).searchParams,
    )
    expect(asked.every((query) => Number(query.get('page_size')) >= 10)).toBe(true)
    expect(asked.map((query) => query.get('current')).slice(-4)).toEqual(['1', '2', '3', '2'])
  })
})

describe('the profile page', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it('shows the account and keeps a reminder switched after a reload', async () => {
    const page = await signedInOn(world, PROFILE)
    await expect.poll(() => page.getByTestId('account-email').locator('dd').innerText()).toBe(DEMO.email)
    expect(await page.getByTestId('account-balance').locator('dd').innerText()).toBe('¥5.00')
    expect(await page.getByTestId('account-plan').locator('dd').innerText()).toBe('Standard 标准版')
    expect(await page.getByTestId('account-expires').locator('dd').innerText()).toMatch(/^20(29-12-31|30-01-01)$/)

    const reminder = page.getByRole('switch', { name: 'Plan expiry reminder' })
    expect(await reminder.getAttribute('aria-checked')).toBe('true')
    await reminder.focus()
    await page.keyboard.press('Space')
    await toast(page, 'Reminder setting saved.').waitFor()
    expect(await reminder.getAttribute('aria-checked')).toBe('false')

    await page.reload()
    await onVpnPage(page)
    await openSection(page, PROFILE)
    await expect.poll(() => reminder.getAttribute('aria-checked')).toBe('false')
    expect(await page.getByRole('switch', { name: 'Traffic reminder' }).getAttribute('aria-checked')).toBe('true')
  })

  it('resets the subscription link after a confirmation; the old link stops working', async () => {
    const page = await signedInOn(world, PROFILE)
    const shown = page.getByTestId('subscription-link')
    const command = page.getByTestId('telegram-command')
    await expect.poll(() => shown.innerText()).toMatch(/\/s\/demo-subscription-token$/)
    const before = await shown.innerText()
    expect(await command.innerText()).toBe(`/bind ${before}`)
    await page.getByText('Open the bot @korvath_demo_bot in Telegram.').waitFor()
    expect((await fetch(before)).status).toBe(200)

    await page.getByRole('button', { name: 'Reset link' }).click()
    const dialog = page.getByRole('dialog', { name: 'Reset the subscription link?' })
    await dialog.getByText('The current link stops working at once').waitFor()
    await dialog.getByRole('button', { name: 'Cancel' }).click()
    await dialog.waitFor({ state: 'hidden' })
    expect(await shown.innerText()).toBe(before)

    await page.getByRole('button', { name: 'Reset link' }).click()
    await dialog.getByRole('button', { name: 'Reset link' }).click()
    await page.getByRole('status').filter({ hasText: 'This is your new link.' }).waitFor()
    await expect.poll(() => shown.innerText()).not.toBe(before)
    const after = await shown.innerText()
    expect(await command.innerText()).toBe(`/bind ${after}`)
    expect((await fetch(before)).status).not.toBe(200)
    expect((await fetch(after)).status).toBe(200)
  })

  it('refuses a wrong current password, changes it, and the new one signs in', async () => {
    const page = await signedInOn(world, PROFILE, {}, true)
    const form = page.getByRole('region', { name: 'Change password' })
    const fill = async (old: string, fresh: string, again = fresh) => {
      await form.getByLabel('Current password').fill(old)
      await form.getByLabel('New password', { exact: true }).fill(fresh)
      await form.getByLabel('New password again').fill(again)
      await form.getByRole('button', { name: 'Change password' }).click()
    }

    await fill(DEMO.password, 'short')
    await form.getByText('The new password needs at least 8 characters.').waitFor()
    await fill(DEMO.password, 'brand-new-password', 'brand-new-passwort')
    await form.getByText('The two new passwords differ.').waitFor()
    await fill('not-the-password', 'brand-new-password')
    await form.getByRole('alert').filter({ hasText: 'The old password is wrong' }).waitFor()

    await fill(DEMO.password, 'brand-new-password')
    await toast(page, 'Password changed. Other devices have been signed out.').waitFor()
    expect(await form.getByLabel('Current password').inputValue()).toBe('')
    // The client's remembered sign-in now holds the new password.
    await expect
      .poll(async () => (await world.client.call<Record<string, unknown>>('GetUserConfig')).password)
      .toBe('brand-new-password')

    await page.getByRole('button', { name: 'Sign out' }).click()
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click()
    await onSignInPage(page)
    await signIn(page, DEMO, false)
    await page.getByRole('alert').filter({ hasText: 'Wrong e-mail or password.' }).waitFor()
    await signIn(page, { email: DEMO.email, password: 'brand-new-password' }, false)
    await onVpnPage(page)
  })
})

describe('the referral and profile screens', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: storyWithRecords() })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    const page = await signedInOn(world, REFERRAL, pageOptions(look))
    await page.getByTestId('invite-code').first().waitFor()
    await page.locator('tbody tr').first().waitFor()
    await capture(page, 'referral', look, findings)
    await page.getByRole('button', { name: /^(Transfer to balance|划转到余额)$/ }).click()
    await page.getByRole('dialog').waitFor()
    await capture(page, 'referral-transfer', look, findings)
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'hidden' })

    await openSection(page, PROFILE)
    await page.getByTestId('telegram-command').waitFor()
    await capture(page, 'profile', look, findings)
    await page.getByRole('button', { name: /^(Reset link|重置链接)$/ }).click()
    await page.getByRole('dialog').waitFor()
    await capture(page, 'profile-reset', look, findings)
    await page.keyboard.press('Escape')
    expect(findings).toEqual([])
  })
})
