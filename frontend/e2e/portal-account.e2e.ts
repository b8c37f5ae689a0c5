// Sign-up, password reset and the download page against the fixture
// panel's portal: e-mail codes (wrong and right, the resend countdown, the
// panel's refusal of a second code), the domain whitelist and the forced
// invitation code, the official apps per platform, and every look of the
// three pages.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import { World, type PageOptions } from './support/world'

// The portal, with an official-apps document for every platform at the
// address the test client's api.config.json names.
function storyWithApps(settings: Record<string, unknown> = {}): Record<string, unknown> {
  const story = portalScenario() as Record<string, unknown> & { routes: Record<string, unknown>; settings: Record<string, unknown> }
  story.settings = { ...story.settings, ...settings }
  story.routes['GET /apps.json'] = {
    json: {
      windows: { version: '3.1.0', url: 'https://downloads.example/korvath-3.1.0.exe' },
      macos_apple: { version: '3.1.0', url: 'https://downloads.example/korvath-arm64.dmg' },
      macos_intel: { version: '3.0.9', url: 'https://downloads.example/korvath-x64.dmg' },
      linux: { version: '3.1.0', url: '{{base_url}}/download/linux' },
      android: { version: '2.4.0', url: '{{base_url}}/download/android' },
    },
  }
  return story
}

const SIGN_UP = /^(Create an account|注册账户)$/
const RESET = /^(Reset your password|重置密码)$/
const DOWNLOAD = /^(Download|下载)$/

// The sign-in page once start-up has settled (it moves to /signin by
// itself when it finds no sign-in).
async function signInPage(world: World, options: PageOptions = {}): Promise<Page> {
  const page = await world.openPage(options)
  await onSignInPage(page)
  await page.waitForLoadState('networkidle')
  return page
}

async function follow(page: Page, link: RegExp, heading: RegExp): Promise<void> {
  await page.getByRole('link', { name: link }).click()
  await page.getByRole('heading', { level: 1, name: heading }).waitFor()
}

async function mailedCode(world: World, email: string): Promise<string> {
  const response = await fetch(`${world.panel.base}/__fixture/mail?email=${encodeURIComponent(email)}`)
  expect(response.status).toBe(200)
  return ((await response.json()) as { code: string }).code
}

const otherCode = (code: string) => code.replace(/^./, (digit) => String((Number(digit) + 1) % 10))

const sendButton = (page: Page) => page.getByRole('button', { name: /^(Send code|Send again|发送验证码|重新发送|\d+ 秒后可重新发送)/ })

async function countdown(page: Page): Promise<number> {
  const text = await sendButton(page).innerText()
  const seconds = /(\d+)/.exec(text)
  return seconds ? Number(seconds[1]) : 0
}

async function fillNewPassword(page: Page, password: string): Promise<void> {
  await page.getByLabel(/^(Password|New password|密码|新密码)$/).fill(password)
  await page.getByLabel(/^(Repeat the password|再次输入密码)$/).fill(password)
}

const cards = (page: Page) => page.locator('.download h3')

async function panelCalls(world: World, endpoint: string): Promise<number> {
  return (await world.panel.requests()).filter((request) => request.path === `/api/v1/${endpoint}`).length
}

describe('signing up and resetting the password', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: storyWithApps() })
  })
  afterAll(async () => world?.stop())

  it('refuses a wrong e-mail code with the panel’s words, then creates the account with the mailed one and signs in', async () => {
    const email = 'newcomer@korvath.example'
    const page = await signInPage(world)
    await follow(page, /^Create an account$/, SIGN_UP)
    expect(await page.title()).toBe('Create an account | Korvath VPN')

    await page.getByLabel('E-mail', { exact: true }).fill(' NewComer@Korvath.example ')
    await sendButton(page).click()
    await page.getByRole('status').filter({ hasText: `A code is on its way to ${email}.` }).waitFor()
    // The code is keyed by the address as sent: sign-up sends it in lower case.
    const code = await mailedCode(world, email)

    await page.getByLabel('E-mail code').fill(otherCode(code))
    await fillNewPassword(page, 'newcomer-password')
    await page.getByRole('checkbox', { name: /agree/ }).check()
    // Not remembered, so that later pages of this client start signed out.
    await page.getByRole('checkbox', { name: /Remember me/ }).uncheck()
    await page.getByRole('button', { name: 'Create account' }).click()
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Incorrect email verification code')

    await page.getByLabel('E-mail code').fill(code)
    await page.getByRole('button', { name: 'Create account' }).click()
    await onVpnPage(page)
    await expect.poll(() => page.locator('.sidebar .email').innerText()).toBe(email)
    expect(await panelCalls(world, 'passport/auth/register')).toBe(2)
    // Signed in through the client, which keeps the login only when asked.
    const saved = await world.client.call<Record<string, unknown>>('GetUserConfig')
    expect(saved.remember_me).toBeFalsy()
  })

  it('checks the form before sending anything', async () => {
    const page = await signInPage(world)
    await follow(page, /^Create an account$/, SIGN_UP)
    const before = {
      codes: await panelCalls(world, 'passport/comm/sendEmailVerify'),
      registrations: await panelCalls(world, 'passport/auth/register'),
    }
    await page.getByLabel('E-mail', { exact: true }).fill('not-an-address')
    await sendButton(page).click()
    await page.getByText('Enter a valid e-mail address.').waitFor()
    await page.getByLabel(/^Password$/).fill('short')
    await page.getByRole('button', { name: 'Create account' }).click()
    for (const text of [
      'The password needs at least 8 characters.',
      'Enter the 6-digit code from the e-mail.',
      'Please agree to the terms of service.',
    ]) {
      await page.getByText(text).waitFor()
    }
    expect(await panelCalls(world, 'passport/comm/sendEmailVerify')).toBe(before.codes)
    expect(await panelCalls(world, 'passport/auth/register')).toBe(before.registrations)
  })

  it('counts the panel’s minute down on the send button, and shows the panel’s refusal of a second code', async () => {
    const email = 'counter@korvath.example'
    const page = await signInPage(world)
    await follow(page, /^Create an account$/, SIGN_UP)
    await page.getByLabel('E-mail', { exact: true }).fill(email)
    await sendButton(page).click()
    await expect.poll(() => sendButton(page).innerText()).toMatch(/^Send again in \d+ s$/)
    expect(await sendButton(page).isDisabled()).toBe(true)
    const first = await countdown(page)
    expect(first).toBeGreaterThan(55)
    await expect.poll(() => countdown(page), { timeout: 5000 }).toBeLessThan(first)

    // Another address may have its code at once.
    await page.getByLabel('E-mail', { exact: true }).fill('someone-else@korvath.example')
    await expect.poll(() => sendButton(page).innerText()).toBe('Send code')
    expect(await sendButton(page).isEnabled()).toBe(true)

    // A page that does not know of the first code asks again within the minute.
    const other = await signInPage(world)
    await follow(other, /^Create an account$/, SIGN_UP)
    await other.getByLabel('E-mail', { exact: true }).fill(email)
    await sendButton(other).click()
    await expect
      .poll(() => other.getByRole('alert').allInnerTexts())
      .toContain('Email verification code has been sent, please request again later')
    expect(await sendButton(other).isEnabled()).toBe(true)
  })

  it('resets the password with the mailed code and signs in with the new one', async () => {
    const email = 'friend@korvath.example'
    const page = await signInPage(world)
    await page.locator('#signin-email').fill(email)
    await follow(page, /^Forgot the password\?$/, RESET)
    await expect.poll(() => page.getByLabel('E-mail', { exact: true }).inputValue()).toBe(email)

    await sendButton(page).click()
    await page.getByRole('status').filter({ hasText: email }).waitFor()
    const code = await mailedCode(world, email)
    await page.getByLabel('E-mail code').fill(otherCode(code))
    await fillNewPassword(page, 'a-new-password')
    await page.getByRole('button', { name: 'Set the new password' }).click()
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Incorrect email verification code')

    await page.getByLabel('E-mail code').fill(code)
    await page.getByRole('button', { name: 'Set the new password' }).click()
    await onSignInPage(page)
    await page.getByRole('status').filter({ hasText: 'Your password has been changed. Sign in with the new one.' }).waitFor()
    expect(await page.locator('#signin-email').inputValue()).toBe(email)

    await signIn(page, { email, password: 'demo-password' }, false)
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Wrong e-mail or password.')
    await signIn(page, { email, password: 'a-new-password' }, false)
    await onVpnPage(page)
  })
})

describe('a panel that restricts sign-up', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({
      story: storyWithApps({
        email_whitelist_suffix: ['korvath.example', 'example.org'],
        is_invite_force: 1,
        is_email_verify: 0,
        tos_url: null,
      }),
    })
  })
  afterAll(async () => world?.stop())

  it('offers its domains and asks for the invitation code', async () => {
    const page = await signInPage(world)
    await follow(page, /^Create an account$/, SIGN_UP)
    const domain = page.getByRole('combobox', { name: 'E-mail domain' })
    expect(await domain.locator('option').allInnerTexts()).toEqual(['korvath.example', 'example.org'])
    expect(await page.getByLabel('E-mail code').count()).toBe(0)

    // A whole address pasted into the name is split.
    await page.getByRole('textbox', { name: 'E-mail name' }).fill('Invited@Example.org')
    await expect.poll(() => domain.inputValue()).toBe('example.org')
    expect(await page.getByRole('textbox', { name: 'E-mail name' }).inputValue()).toBe('Invited')
    await domain.selectOption('korvath.example')
    await fillNewPassword(page, 'invited-password')
    await page.getByRole('button', { name: 'Create account' }).click()
    await page.getByText('This provider asks for an invitation code.').waitFor()
    expect(await panelCalls(world, 'passport/auth/register')).toBe(0)

    await page.getByLabel('Invitation code', { exact: true }).fill('nope1234')
    await page.getByRole('button', { name: 'Create account' }).click()
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Invalid invitation code')

    // Invitation codes are case-insensitive at the panel.
    await page.getByLabel('Invitation code', { exact: true }).fill('korvath8')
    await page.getByRole('button', { name: 'Create account' }).click()
    await onVpnPage(page)
    await expect.poll(() => page.locator('.sidebar .email').innerText()).toBe('invited@korvath.example')
  })
})

describe('the download page', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: storyWithApps() })
  })
  afterAll(async () => world?.stop())

  it('lists the document’s platforms, this machine first, and opens a download in the browser', async () => {
    const page = await signInPage(world)
    await follow(page, /^Download the apps$/, DOWNLOAD)
    expect(await page.title()).toBe('Download | Korvath VPN')
    await expect
      .poll(async () => (await cards(page).allInnerTexts()).map((text) => text.replace(/\s+/g, ' ')))
      .toEqual(['Linux This device', 'Windows', 'macOS (Apple silicon)', 'macOS (Intel)', 'Android'])
    expect(await page.locator('.download.current').innerText()).toContain('Version 3.1.0')

    const [opened] = await Promise.all([
      page.context().waitForEvent('page'),
      page.getByRole('button', { name: 'Download for Android' }).click(),
    ])
    await opened.waitForURL(`${world.panel.base}/download/android`)
    await opened.close()

    await page.getByRole('link', { name: 'Back to sign in' }).click()
    await onSignInPage(page)
  })

  it('sits in the layout when signed in, reached from the sidebar', async () => {
    const page = await signInPage(world)
    await signIn(page, DEMO, false)
    await onVpnPage(page)
    await page.getByRole('navigation').getByRole('link', { name: DOWNLOAD }).click()
    await page.getByRole('heading', { level: 1, name: DOWNLOAD }).waitFor()
    await expect.poll(() => cards(page).count()).toBe(5)
    expect(await page.locator('.sidebar .email').innerText()).toBe(DEMO.email)
  })

  it('says when the document cannot be had, and tries again', async () => {
    await world.overridePanel({ 'GET /apps.json': { status: 404, body: 'Not Found' } })
    const page = await signInPage(world)
    await follow(page, /^Download the apps$/, DOWNLOAD)
    await page.getByRole('alert').filter({ hasText: 'The list of downloads could not be loaded.' }).waitFor()
    await world.overridePanel({})
    await page.getByRole('button', { name: 'Try again' }).click()
    await expect.poll(() => cards(page).count()).toBe(5)
  })
})

describe('every look of the account pages', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: storyWithApps() })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (look) => {
    const findings: string[] = []
    const page = await signInPage(world, pageOptions(look))
    await capture(page, 'signin-links', look, findings)

    await follow(page, /^(Create an account|注册账户)$/, SIGN_UP)
    await capture(page, 'signup', look, findings)
    await page.getByLabel(/^(E-mail|邮箱)$/).fill(`look-${look.language}-${look.scheme}-${look.width}@korvath.example`)
    await sendButton(page).click()
    await expect.poll(() => countdown(page)).toBeGreaterThan(0)
    await page.getByLabel(/^(Password|密码)$/).fill('short')
    await page.getByRole('button', { name: /^(Create account|注册)$/ }).click()
    await page.locator('#signup-password-note.field-error').waitFor()
    await capture(page, 'signup-checked', look, findings)

    await follow(page, /^(Back to sign in|返回登录)$/, /^(Sign in|登录)$/)
    await follow(page, /^(Forgot the password\?|忘记密码？)$/, RESET)
    await capture(page, 'reset-password', look, findings)

    await follow(page, /^(Back to sign in|返回登录)$/, /^(Sign in|登录)$/)
    await follow(page, /^(Download the apps|下载客户端)$/, DOWNLOAD)
    await expect.poll(() => cards(page).count()).toBe(5)
    await capture(page, 'download', look, findings)

    await page.getByRole('link', { name: /^(Back to sign in|返回登录)$/ }).click()
    await onSignInPage(page)
    await signIn(page, DEMO, false)
    await onVpnPage(page)
    await page.getByRole('navigation').getByRole('link', { name: DOWNLOAD }).click()
    await expect.poll(() => cards(page).count()).toBe(5)
    await capture(page, 'download-signed-in', look, findings)
    expect(findings).toEqual([])
  })
})
