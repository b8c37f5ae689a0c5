import { readdirSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { initialLanguage } from '@/i18n'
import enUS from '@/i18n/en-US'
import zhCN from '@/i18n/zh-CN'

type Tree = { [key: string]: string | Tree }

const DICTIONARIES = { 'zh-CN': zhCN as Tree, 'en-US': enUS as Tree }
const SOURCE_FOLDER = fileURLToPath(new URL('../src/', import.meta.url))

// Keys built from a template, with the values the template is used with
// (the preference and sort-order types of the stores).
const TEMPLATE_KEYS: Record<string, string[]> = {
  'preferences.themes.${value}': ['light', 'dark', 'system'],
  'preferences.sizes.${value}': ['small', 'normal', 'large'],
  'vpn.sorts.${order}': ['default', 'name', 'latency'],
}

// Every leaf as [dotted key, value]; a non-text leaf is kept as it is, so
// the checks below can report it.
function leaves(tree: Tree, prefix = ''): [string, unknown][] {
  return Object.entries(tree).flatMap(([key, value]) =>
    value && typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  )
}

function keysOf(tree: Tree): string[] {
  return leaves(tree).map(([key]) => key)
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\s*(\w+)\s*\}/g)].map((match) => match[1]).sort()
}

function sourceFiles(): { file: string; text: string }[] {
  return (readdirSync(SOURCE_FOLDER, { recursive: true }) as string[])
    .filter((file) => /\.(ts|vue)$/.test(file) && !file.startsWith('i18n'))
    .map((file) => ({ file, text: readFileSync(SOURCE_FOLDER + file, 'utf8') }))
}

// The translation keys the sources use: arguments of t(...) and key-like
// texts in tables and ternaries ('tun.granted', titleKey: 'titles.vpn'),
// with template keys expanded.
function keysUsedInSources(): { used: Map<string, string>; unknownTemplates: string[] } {
  const sections = new Set(Object.keys(enUS))
  const used = new Map<string, string>()
  const unknownTemplates: string[] = []
  for (const { file, text } of sourceFiles()) {
    for (const match of text.matchAll(/\bt\(\s*(['"`])([^'"`]+)\1/g)) {
      const key = match[2]
      if (!key.includes('${')) used.set(key, file)
      else if (TEMPLATE_KEYS[key]) for (const value of TEMPLATE_KEYS[key]) used.set(key.replace(/\$\{[^}]*\}/, value), file)
      else unknownTemplates.push(`${file}: ${key}`)
    }
    for (const match of text.matchAll(/(['`])([a-zA-Z]+(?:\.[a-zA-Z0-9_]+)+)\1/g)) {
      if (sections.has(match[2].split('.')[0])) used.set(match[2], file)
    }
  }
  return { used, unknownTemplates }
}

describe('the dictionaries', () => {
  it('zh-CN and en-US have the same keys at every depth', () => {
    const zh = new Set(keysOf(DICTIONARIES['zh-CN']))
    const en = new Set(keysOf(DICTIONARIES['en-US']))
    expect([...en].filter((key) => !zh.has(key))).toEqual([])
    expect([...zh].filter((key) => !en.has(key))).toEqual([])
  })

  it.each(Object.entries(DICTIONARIES))('%s has no empty or non-text value', (_, dictionary) => {
    const bad = leaves(dictionary).filter(([, value]) => typeof value !== 'string' || value.trim() === '')
    expect(bad).toEqual([])
  })

  it('each text names the same placeholders in both languages', () => {
    const english = new Map(leaves(DICTIONARIES['en-US']))
    const differing = leaves(DICTIONARIES['zh-CN'])
      .filter(([key]) => english.has(key))
      .filter(([key, value]) => placeholders(String(value)).join() !== placeholders(String(english.get(key))).join())
      .map(([key]) => key)
    expect(differing).toEqual([])
  })

  describe('rendered by vue-i18n', () => {
    afterEach(() => {
      vi.restoreAllMocks()
    })

    it.each(Object.keys(DICTIONARIES))('every %s text compiles and fills its placeholders', (language) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      const error = vi.spyOn(console, 'error').mockImplementation(() => {})
      const i18n = createI18n({ legacy: false, locale: language, messages: DICTIONARIES, missingWarn: false, fallbackWarn: false })
      const values = { n: 3, name: 'HK 01', time: '01:05', version: '3.1.0' }
      const unfilled = keysOf(DICTIONARIES[language as keyof typeof DICTIONARIES])
        .map((key) => [key, i18n.global.t(key, values)] as const)
        .filter(([key, text]) => text === key || /[{}]/.test(text))
      expect(unfilled).toEqual([])
      expect([...warn.mock.calls, ...error.mock.calls]).toEqual([])
    })
  })
})

describe('keys used by the sources', () => {
  const { used, unknownTemplates } = keysUsedInSources()

  it('finds the sources\' keys', () => {
    expect(used.size).toBeGreaterThan(100)
    expect(used.get('errors.serviceMissing')).toBe('lib/errorText.ts')
    expect(used.has('vpn.sorts.latency')).toBe(true)
  })

  it('knows the values of every template key', () => {
    expect(unknownTemplates).toEqual([])
  })

  it('every used key is a text of en-US', () => {
    const english = new Map(leaves(DICTIONARIES['en-US']))
    const missing = [...used].filter(([key]) => typeof english.get(key) !== 'string').map(([key, file]) => `${file}: ${key}`)
    expect(missing).toEqual([])
  })
})

describe('initialLanguage', () => {
  it.each([
    ['en-US', 'zh-CN', 'en-US'],
    ['zh-CN', 'en-GB', 'zh-CN'],
    [null, 'en-GB', 'en-US'],
    [null, 'EN', 'en-US'],
    [null, 'zh-TW', 'zh-CN'],
    [null, 'de-DE', 'zh-CN'],
    [null, undefined, 'zh-CN'],
    ['fr-FR', 'en-US', 'en-US'],
    ['', undefined, 'zh-CN'],
  ])('stored %j with the system language %j starts in %s', (stored, system, language) => {
    expect(initialLanguage(stored, system)).toBe(language)
  })
})
