import { existsSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, expect, it } from 'vitest'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { ANN } from './support/scenario'
import { World } from './support/world'

let world: World
afterEach(async () => world?.stop())

// The switch works from the keyboard, screen readers name it, and it shows
// the autostart entry on disk, also after the user removed the entry.
it('turns start at login on and off as the autostart entry on disk', async () => {
  world = await World.start()
  const page = await world.openPage()
  await onSignInPage(page)
  await signIn(page, ANN, false)
  await onVpnPage(page)
  const entry = join(world.folders.home, '.config/autostart/com.korvath.vpn.desktop')

  const openPreferences = async () => {
    await page.getByRole('button', { name: 'Preferences' }).click()
    return page.getByRole('switch', { name: 'Start at login' })
  }
  let startAtLogin = await openPreferences()
  await expect.poll(() => startAtLogin.getAttribute('aria-checked')).toBe('false')
  const hint = page.locator(`[id="${await startAtLogin.getAttribute('aria-describedby')}"]`)
  expect(await hint.innerText()).toMatch(/^Starts in the tray when you log in/)

  await startAtLogin.focus()
  await page.keyboard.press('Space')
  await expect.poll(() => startAtLogin.getAttribute('aria-checked')).toBe('true')
  await expect.poll(() => existsSync(entry)).toBe(true)
  expect(readFileSync(entry, 'utf8')).toMatch(/^Exec=.*korvath-client"? --autostart$/m)

  // Removed by hand: the dialog shows it off the next time it opens.
  rmSync(entry)
  await page.keyboard.press('Escape')
  startAtLogin = await openPreferences()
  await expect.poll(() => startAtLogin.getAttribute('aria-checked')).toBe('false')

  await startAtLogin.focus()
  await page.keyboard.press('Space')
  await expect.poll(() => existsSync(entry)).toBe(true)
  // The focus stayed on the switch while the change was under way.
  await expect.poll(() => startAtLogin.getAttribute('aria-busy')).toBeNull()
  expect(await startAtLogin.evaluate((element) => element === document.activeElement)).toBe(true)
  await page.keyboard.press('Space')
  await expect.poll(() => startAtLogin.getAttribute('aria-checked')).toBe('false')
  await expect.poll(() => existsSync(entry)).toBe(false)
})
