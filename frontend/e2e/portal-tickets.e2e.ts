// The support-ticket pages against the fixture panel's portal: the demo
// account has one answered ticket that is closed and one that is open.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import { World } from './support/world'

// The demo account's session as another device holds it.
const OTHER_DEVICE = 'Bearer demo-auth-data'

async function signedInPage(world: World, look = LOOKS[1]): Promise<Page> {
  const page = await world.openPage(pageOptions(look))
  await onSignInPage(page)
  await signIn(page, DEMO, false)
  await onVpnPage(page)
  return page
}

async function openTickets(page: Page) {
  await page.getByRole('navigation').getByRole('link', { name: /^(Tickets|工单)$/ }).click()
  await page.getByRole('heading', { level: 1, name: /^(Tickets|工单)$/ }).waitFor()
  await page.locator('.tickets').waitFor()
}

function ticketLink(page: Page, subject: string) {
  return page.getByRole('link', { name: new RegExp(`^${subject.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`) })
}

async function otherDevice<T>(world: World, method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${world.panel.base}/api/v1${path}`, {
    method,
    headers: { Authorization: OTHER_DEVICE, 'Content-Type': 'application/json', Accept: 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return (await response.json()).data as T
}

async function supportReplies(world: World, id: number, message: string) {
  const response = await fetch(`${world.panel.base}/__fixture/tickets/${id}/reply`, { method: 'POST', body: JSON.stringify({ message }) })
  expect(response.status).toBe(200)
}

const messagesOf = (page: Page, side: 'mine' | 'theirs') => page.locator(`.message.${side} .text`).allInnerTexts()

describe('support tickets', () => {
  let world: World
  afterEach(async () => world?.stop())

  it('a second open ticket is refused; a new one is answered, replied to, and refused once closed', async () => {
    world = await World.start({ story: portalScenario() })
    const page = await signedInPage(world)
    await openTickets(page)
    expect(await page.locator('.tickets .subject').allInnerTexts()).toEqual(['发票问题 Invoice', 'Cannot connect from the office'])

    // The panel checks the fields and says what is missing.
    await page.getByRole('link', { name: 'New ticket' }).click()
    await page.getByRole('heading', { level: 1, name: 'New ticket' }).waitFor()
    await page.getByRole('button', { name: 'Submit ticket' }).click()
    await page.getByText('Ticket subject cannot be empty').waitFor()
    await page.getByText('Message cannot be empty').waitFor()
    expect(await page.getByLabel('Subject').getAttribute('aria-invalid')).toBe('true')
    const findings: string[] = []
    await capture(page, 'ticket-create-invalid', LOOKS[1], findings)

    // One open ticket at a time: the panel's refusal, and the way to the open one.
    await page.getByLabel('Subject').fill('Second question')
    await page.getByLabel('Message', { exact: true }).fill('Another thing.')
    await page.getByRole('button', { name: 'Submit ticket' }).click()
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('存在未关闭的工单')
    await capture(page, 'ticket-create-refused', LOOKS[1], findings)
    await page.getByRole('link', { name: 'Go to the open ticket' }).click()
    await page.getByRole('heading', { level: 1, name: '发票问题 Invoice' }).waitFor()
    expect(await messagesOf(page, 'theirs')).toEqual(['可以，请提供抬头。 Yes — please send your company name.'])

    // Closing asks first.
    await page.getByRole('button', { name: 'Close ticket' }).click()
    const dialog = page.getByRole('dialog', { name: 'Close ticket' })
    await dialog.getByRole('button', { name: 'Close ticket' }).click()
    await page.getByText('This ticket is closed. Open a new ticket if you need more help.').waitFor()
    expect(await page.getByLabel('Your reply').count()).toBe(0)

    // Now a new ticket goes through and heads the list.
    await openTickets(page)
    await page.getByRole('link', { name: 'New ticket' }).click()
    await page.getByLabel('Subject').fill('Slow in the evening')
    await page.getByRole('radio', { name: 'High' }).click()
    await page.getByLabel('Message', { exact: true }).fill('Speeds drop after 8 pm on every node.')
    await page.getByRole('button', { name: 'Submit ticket' }).click()
    await page.getByRole('heading', { level: 1, name: 'Tickets' }).waitFor()
    const newTicket = ticketLink(page, 'Slow in the evening')
    await expect.poll(() => newTicket.innerText()).toMatch(/Awaiting reply[\s\S]*High priority/)
    expect((await page.locator('.tickets .subject').allInnerTexts())[0]).toBe('Slow in the evening')

    await newTicket.click()
    await page.getByRole('heading', { level: 1, name: 'Slow in the evening' }).waitFor()
    expect(await messagesOf(page, 'mine')).toEqual(['Speeds drop after 8 pm on every node.'])

    // Support answers; the open page shows it by itself.
    const tickets = await otherDevice<{ id: number; subject: string }[]>(world, 'GET', '/user/ticket/fetch')
    const id = tickets.find((ticket) => ticket.subject === 'Slow in the evening')!.id
    await supportReplies(world, id, 'Please try the JP node tonight.')
    await page.locator('.message.theirs').getByText('Please try the JP node tonight.').waitFor({ timeout: 20_000 })
    await page.getByText('Answered', { exact: true }).waitFor()

    await page.getByLabel('Your reply').fill('JP is fine, thanks.')
    await page.getByRole('button', { name: 'Send reply' }).click()
    await page.locator('.message.mine').getByText('JP is fine, thanks.').waitFor()
    expect(await page.getByLabel('Your reply').inputValue()).toBe('')

    // Closed on another device while this page still offers a reply.
    await otherDevice(world, 'POST', '/user/ticket/close', { id })
    await page.getByLabel('Your reply').fill('One more thing.')
    await page.getByRole('button', { name: 'Send reply' }).click()
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('The ticket is closed and cannot be replied')
    await page.getByText('This ticket is closed. Open a new ticket if you need more help.').waitFor()
    expect(await messagesOf(page, 'mine')).toEqual(['Speeds drop after 8 pm on every node.', 'JP is fine, thanks.'])
    await capture(page, 'ticket-detail-refused', LOOKS[1], findings)
    expect(findings).toEqual([])

    await page.getByRole('link', { name: 'All tickets' }).click()
    await expect.poll(() => ticketLink(page, 'Slow in the evening').innerText()).toMatch(/Closed/)
  })
})

describe('a panel that lets support answer first', () => {
  let world: World
  afterEach(async () => world?.stop())

  it('a second reply in a row is refused with the panel’s message; Ctrl+Enter sends', async () => {
    const story = portalScenario()
    story.settings = { ...(story.settings as object), ticket_must_wait_reply: 1 }
    world = await World.start({ story })
    const page = await signedInPage(world)
    await openTickets(page)
    await ticketLink(page, '发票问题 Invoice').click()
    const box = page.getByLabel('Your reply')
    await box.fill('Company: Korvath Ltd.')
    await box.press('Control+Enter')
    await page.locator('.message.mine').getByText('Company: Korvath Ltd.').waitFor()
    await box.fill('And the tax number?')
    await box.press('Control+Enter')
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Please wait for the technical enginneer to reply')
    // The refused text stays for sending later.
    expect(await box.inputValue()).toBe('And the tax number?')
    expect(await messagesOf(page, 'mine')).toEqual(['能开发票吗？ Can I get an invoice?', 'Company: Korvath Ltd.'])
  })
})

describe('the ticket pages in every look', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    const page = await signedInPage(world, look)
    await openTickets(page)
    await capture(page, 'tickets', look, findings)

    await page.getByRole('link', { name: /^(New ticket|新建工单)$/ }).click()
    await page.locator('.notice').waitFor()
    await capture(page, 'ticket-create', look, findings)

    await page.getByRole('link', { name: /^(Go to the open ticket|前往未关闭的工单)$/ }).click()
    await page.locator('.message').first().waitFor()
    await capture(page, 'ticket-detail', look, findings)

    await page.getByRole('button', { name: /^(Close ticket|关闭工单)$/ }).click()
    await page.getByRole('dialog').waitFor()
    await capture(page, 'ticket-close', look, findings)
    await page.keyboard.press('Escape')
    expect(findings).toEqual([])
  })
})
