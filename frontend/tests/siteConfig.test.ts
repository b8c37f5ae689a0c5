import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import {
  brandVariables,
  copyrightLine,
  DEFAULT_SITE_NAME,
  htmlText,
  localised,
  siteName,
  type SiteConfig,
} from '@/config/siteConfig'

const SHIPPED: SiteConfig = JSON.parse(readFileSync(new URL('../public/site.config.json', import.meta.url), 'utf8'))

describe('localised', () => {
  it.each([
    [{ zh: '关注我们', en: 'Stay in touch' }, 'zh-CN', '关注我们'],
    [{ zh: '关注我们', en: 'Stay in touch' }, 'en-US', 'Stay in touch'],
    [{ zh: '关注我们' }, 'en-US', '关注我们'],
    [{ en: 'Stay in touch' }, 'zh-CN', 'Stay in touch'],
    [{ zh: '', en: 'Stay in touch' }, 'zh-CN', 'Stay in touch'],
    [{}, 'zh-CN', ''],
    [undefined, 'en-US', ''],
  ])('%j in %s → %j', (text, language, expected) => {
    expect(localised(text, language)).toBe(expected)
  })
})

describe('siteName and copyrightLine', () => {
  it.each([
    [{ siteName: ' Example VPN ' }, 'Example VPN'],
    [{ siteName: '   ' }, DEFAULT_SITE_NAME],
    [{}, DEFAULT_SITE_NAME],
  ])('%j is named %j', (config, name) => {
    expect(siteName(config)).toBe(name)
  })

  it.each([
    [{ siteName: 'Example', copyright: { text: '© {year} {siteName}' } }, '© 2026 Example'],
    [{ siteName: 'Example', copyright: { text: '{siteName} {year}–{year}' } }, 'Example 2026–2026'],
    [{ siteName: 'Example', copyright: { text: 'All rights reserved' } }, 'All rights reserved'],
    [{ siteName: 'Example', copyright: { show: true } }, '© 2026 Example'],
    [{}, `© 2026 ${DEFAULT_SITE_NAME}`],
  ])('%j reads %j', (config, line) => {
    expect(copyrightLine(config, 2026)).toBe(line)
  })
})

describe('htmlText', () => {
  it.each([
    ['<meta name="x">', '<meta name="x">'],
    [['<style>', 'body{}', '</style>'], '<style>\nbody{}\n</style>'],
    [[], ''],
    [undefined, ''],
  ])('%j → %j', (value, text) => {
    expect(htmlText(value)).toBe(text)
  })
})

describe('brandVariables', () => {
  it.each([
    ['light', '#f5f7fa', '#ffffff', '#f2f6f9'],
    ['dark', '#1b2636', '#151f2c', '#111a26'],
  ] as const)('the shipped branding in the %s theme sets every colour', (theme, site, sidebar, login) => {
    const variables = brandVariables(SHIPPED, theme)
    const brandSteps = ['25', '50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950']
    for (const step of brandSteps) expect(variables[`--brand-${step}`]).toBe(SHIPPED.brandColors![`brand-${step}`])
    expect(variables).toMatchObject({
      '--site-background': site,
      '--sidebar-background': sidebar,
      '--header-background': sidebar,
      '--login-background': login,
    })
    expect(Object.keys(variables)).toHaveLength(brandSteps.length + 4)
  })

  it('leaves out empty, unknown and missing colours', () => {
    const config: SiteConfig = {
      brandColors: { 'brand-500': '#123456', 'brand-550': '#000000', 'brand-600': '' },
      backgroundColor: { light: '#eeeeee' },
    }
    expect(brandVariables(config, 'light')).toEqual({ '--brand-500': '#123456', '--site-background': '#eeeeee' })
    expect(brandVariables(config, 'dark')).toEqual({ '--brand-500': '#123456' })
  })
})
