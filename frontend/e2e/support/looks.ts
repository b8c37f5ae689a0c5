// The looks every screen is checked in: both languages, light and dark,
// the small and the large window. A capture saves a screenshot for people
// to look at and collects the accessibility scan's serious findings.

import type { Page } from 'playwright-core'
import { seriousFindings } from './axe'
import { artifactPath, type PageOptions } from './world'

export interface Look {
  language: 'en-US' | 'zh-CN'
  scheme: 'light' | 'dark'
  width: number
  height: number
}

export const LOOKS: Look[] = []
for (const language of ['en-US', 'zh-CN'] as const) {
  for (const scheme of ['light', 'dark'] as const) {
    for (const [width, height] of [[600, 750], [1200, 1000]]) LOOKS.push({ language, scheme, width, height })
  }
}

export const lookName = (look: Look) => `${look.language}-${look.scheme}-${look.width}x${look.height}`

export const pageOptions = (look: Look): PageOptions => ({
  width: look.width,
  height: look.height,
  locale: look.language,
  colorScheme: look.scheme,
})

export async function capture(page: Page, screen: string, look: Look, findings: string[]): Promise<void> {
  await page.waitForTimeout(150)
  await page.screenshot({ path: artifactPath(`${screen}-${lookName(look)}.png`) })
  for (const finding of await seriousFindings(page)) findings.push(`${screen} ${lookName(look)}: ${finding}`)
}
