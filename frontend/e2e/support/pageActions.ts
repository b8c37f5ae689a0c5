// What a person does on the page, as the tests do it.

import type { Page } from 'playwright-core'

export async function signIn(page: Page, account: { email: string; password: string }, remember = true): Promise<void> {
  await page.getByLabel(/^(E-mail|邮箱)$/).fill(account.email)
  await page.locator('#signin-password').fill(account.password)
  const box = page.getByRole('checkbox')
  if ((await box.isChecked()) !== remember) await box.click()
  await page.getByRole('button', { name: /^(Sign in|登录)$/ }).click()
}

export async function onVpnPage(page: Page): Promise<void> {
  await page.getByRole('heading', { name: /^(Nodes|节点)$/ }).waitFor()
}

export async function onSignInPage(page: Page): Promise<void> {
  await page.locator('#signin-email').waitFor()
}

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

// The button that picks a node: its name starts with the node's.
export function nodeButton(page: Page, name: string) {
  return page.getByRole('button', { name: new RegExp(`^${escaped(name)}(\\s|$)`) })
}

export function nodeRow(page: Page, name: string) {
  return page.locator('.row').filter({ has: nodeButton(page, name) })
}

export async function status(page: Page): Promise<string> {
  return (await page.getByRole('status').filter({ hasText: /Connected|Not connected|已连接|未连接/ }).first().innerText()).replace(/\s+/g, ' ')
}
