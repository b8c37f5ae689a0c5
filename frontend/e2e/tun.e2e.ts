import { afterEach, expect, it } from 'vitest'
import { nodeButton, onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN } from './support/scenario'
import { World } from './support/world'

let world: World
afterEach(async () => world?.stop())

it('puts the TUN switch back and says why when TUN cannot be turned on', async () => {
  world = await World.start()
  const page = await world.openPage()
  await onSignInPage(page)
  await signIn(page, ANN, false)
  await onVpnPage(page)
  const tunSwitch = page.getByRole('switch', { name: 'TUN mode' })
  expect(await tunSwitch.getAttribute('aria-checked')).toBe('false')

  // Before the first connect the client has no settings to keep TUN in.
  await tunSwitch.click()
  await page.getByRole('alert').filter({ hasText: 'Connect once before changing TUN mode' }).waitFor()
  await expect.poll(() => tunSwitch.getAttribute('aria-checked')).toBe('false')

  await nodeButton(page, 'JP Tokyo 01').click()
  await page.getByRole('button', { name: 'Connect', exact: true }).click()
  await page.getByRole('button', { name: 'Disconnect', exact: true }).waitFor()
  await tunSwitch.click()
  await page.getByRole('alert').filter({ hasText: 'The TUN helper service is missing or damaged. Reinstall the application.' }).waitFor()
  await expect.poll(() => tunSwitch.getAttribute('aria-checked')).toBe('false')
  // The client is told to keep TUN off again, so the next connect uses the system proxy.
  const tun = await world.client.call<{ config?: { enable?: boolean } }>('GetTUNConfig')
  expect(tun.config?.enable ?? false).toBe(false)
  expect((await world.client.call<{ tun_enabled?: boolean }>('GetUserConfig')).tun_enabled ?? false).toBe(false)
})
