// Translations of the page. The language is kept in page storage
// ("language"); a first start follows the system's language.

import { createI18n } from 'vue-i18n'
import enUS from './en-US'
import zhCN from './zh-CN'

export type Language = 'zh-CN' | 'en-US'
export const LANGUAGES: readonly Language[] = ['zh-CN', 'en-US']
export const LANGUAGE_KEY = 'language'

export function initialLanguage(stored: string | null, system: string | undefined): Language {
  if (stored === 'zh-CN' || stored === 'en-US') return stored
  return system?.toLowerCase().startsWith('en') ? 'en-US' : 'zh-CN'
}

function storedLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_KEY)
  } catch {
    return null
  }
}

export const i18n = createI18n({
  legacy: false,
  locale: initialLanguage(
    typeof localStorage === 'undefined' ? null : storedLanguage(),
    typeof navigator === 'undefined' ? undefined : navigator.language,
  ),
  fallbackLocale: 'en-US',
  messages: { 'zh-CN': zhCN, 'en-US': enUS },
  missingWarn: false,
  fallbackWarn: false,
})

export function currentLanguage(): Language {
  return i18n.global.locale.value as Language
}

export function setLanguage(language: Language): void {
  i18n.global.locale.value = language
  localStorage.setItem(LANGUAGE_KEY, language)
  document.documentElement.lang = language === 'en-US' ? 'en' : 'zh-CN'
  window.dispatchEvent(new CustomEvent('language-changed', { detail: language }))
}
