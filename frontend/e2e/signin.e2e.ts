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
