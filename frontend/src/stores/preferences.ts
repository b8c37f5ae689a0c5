// The page's look: theme (light, dark or the system's) and text size, kept
// in page storage so the start-up script applies them before the first
// paint.

import { reactive, watch } from 'vue'

export type ThemePreference = 'light' | 'dark' | 'system'
export type TextSize = 'small' | 'normal' | 'large'

const THEME_KEY = 'theme'
const THEME_PREFERENCE_KEY = 'theme-preference'
const TEXT_SIZE_KEY = 'text_size'

const systemDark = window.matchMedia?.('(prefers-color-scheme: dark)')

function storedPreference(): ThemePreference {
  const value = localStorage.getItem(THEME_PREFERENCE_KEY)
  return value === 'light' || value === 'dark' ? value : 'system'
}

function storedTextSize(): TextSize {
  const value = localStorage.getItem(TEXT_SIZE_KEY)
  return value === 'small' || value === 'large' ? value : 'normal'
}

export const preferences = reactive({
  theme: storedPreference(),
  textSize: storedTextSize(),
  systemDark: systemDark?.matches ?? false,
})

export function appliedTheme(): 'light' | 'dark' {
  if (preferences.theme === 'system') return preferences.systemDark ? 'dark' : 'light'
  return preferences.theme
}

systemDark?.addEventListener('change', (event) => (preferences.systemDark = event.matches))

function applyToDocument(): void {
  const root = document.documentElement
  const theme = appliedTheme()
  root.dataset.theme = theme
  root.style.colorScheme = theme
  if (preferences.textSize === 'normal') delete root.dataset.textSize
  else root.dataset.textSize = preferences.textSize
  localStorage.setItem(THEME_KEY, theme)
  localStorage.setItem(THEME_PREFERENCE_KEY, preferences.theme)
  localStorage.setItem(TEXT_SIZE_KEY, preferences.textSize)
}

watch(() => [preferences.theme, preferences.textSize, preferences.systemDark], applyToDocument)
