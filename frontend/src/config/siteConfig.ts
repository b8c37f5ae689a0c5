// The provider's branding (site.config.json): names, logos, colours and
// custom HTML, every key optional.

export type Localised = { zh?: string; en?: string }
export type Themed = { light?: string; dark?: string }

export interface SiteConfig {
  siteName?: string
  siteDescription?: Localised
  logo?: Themed & { icon?: string }
  logoLogin?: Themed
  favicon?: string
  loginBackground?: string
  cards?: { noPlan?: string; expiredPlan?: string; referral?: string }
  brandColors?: Record<string, string>
  loginbackgroundColor?: Themed
  backgroundColor?: Themed
  sidebarBackgroundColor?: Themed
  headerBackgroundColor?: Themed
  copyright?: { text?: string; show?: boolean }
  guideUrls?: { viewDownloads?: string; tutorialGuide?: string }
  sidebarWidget?: { title?: Localised; description?: Localised; buttonText?: Localised; url?: string }
  customHtml?: { head?: string | string[]; body?: string | string[] }
}

export const DEFAULT_SITE_NAME = 'Korvath VPN'

export function localised(text: Localised | undefined, language: string): string {
  if (!text) return ''
  return (language.startsWith('en') ? text.en || text.zh : text.zh || text.en) ?? ''
}

export function siteName(config: SiteConfig): string {
  return config.siteName?.trim() || DEFAULT_SITE_NAME
}

export function copyrightLine(config: SiteConfig, year = new Date().getFullYear()): string {
  const template = config.copyright?.text || '© {year} {siteName}'
  return template.replaceAll('{year}', String(year)).replaceAll('{siteName}', siteName(config))
}

export function htmlText(value: string | string[] | undefined): string {
  return Array.isArray(value) ? value.join('\n') : (value ?? '')
}

const BRAND_KEYS = ['25', '50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950'].map(
  (step) => `brand-${step}`,
)

// CSS custom properties that the provider's colours set, by theme.
export function brandVariables(config: SiteConfig, theme: 'light' | 'dark'): Record<string, string> {
  const variables: Record<string, string> = {}
  for (const key of BRAND_KEYS) {
    const colour = config.brandColors?.[key]
    if (typeof colour === 'string' && colour) variables[`--${key}`] = colour
  }
  const themed: [keyof SiteConfig, string][] = [
    ['backgroundColor', '--site-background'],
    ['sidebarBackgroundColor', '--sidebar-background'],
    ['headerBackgroundColor', '--header-background'],
    ['loginbackgroundColor', '--login-background'],
  ]
  for (const [key, variable] of themed) {
    const colour = (config[key] as Themed | undefined)?.[theme]
    if (typeof colour === 'string' && colour) variables[variable] = colour
  }
  return variables
}

export function applyBrand(config: SiteConfig, theme: 'light' | 'dark', root = document.documentElement): void {
  for (const [name, value] of Object.entries(brandVariables(config, theme))) root.style.setProperty(name, value)
}

export function appendCustomHtml(config: SiteConfig): void {
  const head = htmlText(config.customHtml?.head)
  const body = htmlText(config.customHtml?.body)
  if (head.trim()) document.head.insertAdjacentHTML('beforeend', head)
  if (body.trim()) document.body.insertAdjacentHTML('beforeend', body)
}

export function setFavicon(config: SiteConfig): void {
  if (!config.favicon) return
  const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]')
  if (link) link.href = config.favicon
}
