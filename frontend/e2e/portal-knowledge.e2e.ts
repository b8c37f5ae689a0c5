// The knowledge base against the fixture panel's portal: articles in both
// languages, one of each carrying a script, an event handler and a
// javascript: link.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { capture, LOOKS, pageOptions, type Look } from './support/looks'
import { onSignInPage, onVpnPage, signIn } from './support/pageActions'
import { DEMO, portalScenario } from './support/scenario'
import { World } from './support/world'

const look = (language: Look['language']) => LOOKS.find((one) => one.language === language && one.width === 1200 && one.scheme === 'light')!

async function signedInPage(world: World, chosen: Look): Promise<Page> {
  const page = await world.openPage(pageOptions(chosen))
  await onSignInPage(page)
  await signIn(page, DEMO, false)
  await onVpnPage(page)
  return page
}

async function openKnowledge(page: Page) {
  await page.getByRole('navigation').getByRole('link', { name: /^(Knowledge|知识库)$/ }).click()
  await page.getByRole('heading', { level: 1, name: /^(Knowledge base|知识库)$/ }).waitFor()
}

const categories = (page: Page) => page.locator('.group h2').allInnerTexts()
const titles = (page: Page) => page.locator('.article-title').allInnerTexts()

describe('the knowledge base', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it('lists the articles of the page’s language by category and searches them', async () => {
    const page = await signedInPage(world, look('en-US'))
    await openKnowledge(page)
    await page.locator('.group').first().waitFor()
    expect(await categories(page)).toEqual(['Getting started', 'Troubleshooting'])
    expect(await titles(page)).toEqual(['How to connect', 'Import the subscription elsewhere', 'Formatting test (sanitising)'])

    const search = page.getByRole('searchbox', { name: 'Search articles' })
    await search.fill('subscription')
    await search.press('Enter')
    await expect.poll(() => titles(page)).toEqual(['Import the subscription elsewhere'])
    await search.fill('no such words')
    await page.locator('.state').getByText('No article matches “no such words”.').waitFor()
    await page.getByRole('button', { name: 'Clear the search' }).click()
    await expect.poll(() => titles(page)).toHaveLength(3)

    // The article's placeholders are the account's own subscription link.
    await page.getByRole('link', { name: /^Import the subscription elsewhere/ }).click()
    await page.getByRole('heading', { level: 1, name: 'Import the subscription elsewhere' }).waitFor()
    const link = page.locator('.panel-html a')
    expect(await link.getAttribute('href')).toBe(`${world.panel.base}/s/demo-subscription-token`)
    expect(await link.getAttribute('target')).toBe('_blank')

    await page.getByRole('link', { name: 'All articles' }).click()
    await expect.poll(() => titles(page)).toHaveLength(3)
  })

  it.each([
    ['en-US', 'Formatting test (sanitising)', 'Safe text stays.', 'A javascript: link', 'Knowledge base'],
    ['zh-CN', '格式测试（过滤）', '安全文本保留。', 'javascript: 链接', '知识库'],
  ] as const)('%s: an article’s script, event handler and javascript: link run nothing', async (language, title, text, linkText, pageTitle) => {
    const page = await signedInPage(world, look(language))
    await openKnowledge(page)
    await page.getByRole('link', { name: new RegExp(`^${title.replace(/[()（）]/g, '.')}`) }).click()
    await page.getByRole('heading', { level: 1, name: title }).waitFor()
    const body = page.locator('.panel-html')
    await body.getByText(text).waitFor()
    const link = body.getByText(linkText)
    await link.waitFor()

    // The image that carried the handler is there for it to fire, if it could.
    await page.waitForTimeout(300)
    const found = await page.evaluate(() => ({
      injected: (window as unknown as { __korvathInjected?: unknown }).__korvathInjected ?? null,
      scripts: document.querySelectorAll('.panel-html script').length,
      handlers: [...document.querySelectorAll('.panel-html *')].flatMap((node) =>
        node.getAttributeNames().filter((name) => name.startsWith('on')),
      ),
      hrefs: [...document.querySelectorAll('.panel-html a')].map((anchor) => anchor.getAttribute('href')),
    }))
    expect(found).toEqual({ injected: null, scripts: 0, handlers: [], hrefs: [null] })

    await link.click()
    await page.waitForTimeout(200)
    expect(await page.evaluate(() => (window as unknown as { __korvathInjected?: unknown }).__korvathInjected ?? null)).toBeNull()
    expect(await page.title()).toMatch(new RegExp(`^${pageTitle} \\| `))
    await page.getByRole('heading', { level: 1, name: title }).waitFor()
  })
})

describe('a failing knowledge base', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it('shows the panel’s error and loads again on request', async () => {
    await world.overridePanel({
      'GET /api/v1/user/knowledge/fetch': { status: 500, json: { message: '遇到了些问题，我们正在进行处理' }, times: 1 },
    })
    const page = await signedInPage(world, look('zh-CN'))
    await openKnowledge(page)
    await page.getByRole('alert').getByText('遇到了些问题，我们正在进行处理').waitFor()
    await page.getByRole('button', { name: '重试' }).click()
    await expect.poll(() => categories(page)).toEqual(['入门', '常见问题'])
  })
})

describe('the knowledge pages in every look', () => {
  let world: World
  beforeAll(async () => {
    world = await World.start({ story: portalScenario() })
  })
  afterAll(async () => world?.stop())

  it.each(LOOKS)('$language $scheme $width×$height', async (chosen) => {
    const findings: string[] = []
    const page = await signedInPage(world, chosen)
    await openKnowledge(page)
    await page.locator('.group').first().waitFor()
    await capture(page, 'knowledge', chosen, findings)

    await page.locator('.article').nth(1).click()
    await page.locator('.panel-html').waitFor()
    await capture(page, 'knowledge-article', chosen, findings)
    expect(findings).toEqual([])
  })
})
