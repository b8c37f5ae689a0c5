import { afterEach, describe, expect, it } from 'vitest'
import { nodeButton, onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN } from './support/scenario'
import { World } from './support/world'

let world: World
afterEach(async () => world?.stop())

describe('signing in', () => {
  it('remembers the login and signs in by itself at the next start', async () => {
    world = await World.start()
    const page = await world.openPage()
    await onSignInPage(page)
    expect(await page.title()).toBe('Sign in | Korvath VPN')
    await signIn(page, ANN, true)
    await onVpnPage(page)
    expect(await page.title()).toBe('VPN | Korvath VPN')
    await nodeButton(page, 'JP Tokyo 01').waitFor()

    const saved = await world.client.call<Record<string, unknown>>('GetUserConfig')
    expect(saved).toMatchObject({ email: ANN.email, remember_me: true, auto_connect: true })

    // A new start of the client and a page that remembers nothing.
    await world.restartClient()
    const again = await world.openPage()
    await onVpnPage(again)
    await nodeButton(again, 'JP Tokyo 01').waitFor()
    const logins = (await world.panel.requests()).filter((request) => request.path === '/api/v1/passport/auth/login')
    expect(logins).toHaveLength(2)
  })

  it('shows the panel’s refusal and stays on the sign-in page', async () => {
    world = await World.start()
    const page = await world.openPage()
    await onSignInPage(page)
    await signIn(page, { email: ANN.email, password: 'wrong-password' }, false)
    await expect.poll(() => page.getByRole('alert').allInnerTexts()).toContain('Wrong e-mail or password.')
    expect(await page.title()).toBe('Sign in | Korvath VPN')
  })

  it('checks the form before sending anything', async () => {
    world = await World.start()
    const page = await world.openPage()
    await onSignInPage(page)
    await signIn(page, { email: 'not-an-address', password: '123' })
    await page.getByText('Enter a valid e-mail address.').waitFor()
    await page.getByText('The password has at least 6 characters.').waitFor()
    const logins = (await world.panel.requests()).filter((request) => request.path.endsWith('/passport/auth/login'))
    expect(logins).toHaveLength(0)
  })
})

describe('signing in where the panel asks for a captcha', () => {
  // Turnstile as the page loads it, answered at once (the real script is on
  // the network, which tests do not reach).
  const FAKE_TURNSTILE = `window.turnstile = { render(element, options) {
    const mark = document.createElement('p'); mark.textContent = 'turnstile ready'; element.appendChild(mark)
    setTimeout(() => options.callback('fake-turnstile-answer'), 50); return 'w1' }, reset() {} }`

  it('signs in on the panel with the answer and the client lists the nodes with that sign-in', async () => {
    world = await World.start({ settings: { is_captcha: 1, captcha_type: 'turnstile', turnstile_site_key: 'site-key' } })
    const page = await world.openPage({
      beforeLoad: (page) =>
        page.context().route('https://challenges.cloudflare.com/**', (route) =>
          route.fulfill({ body: FAKE_TURNSTILE, contentType: 'text/javascript' }),
        ),
    })
    await onSignInPage(page)
    await page.getByText('turnstile ready').waitFor()
    await signIn(page, ANN, false)
    await onVpnPage(page)
    await nodeButton(page, 'JP Tokyo 01').waitFor()
    const login = (await world.panel.requests()).find((request) => request.path === '/api/v1/passport/auth/login')
    expect(JSON.parse((login as unknown as { body: string }).body)).toMatchObject({ email: ANN.email, turnstile_token: 'fake-turnstile-answer' })
  })
})
