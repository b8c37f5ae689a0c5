// The provider's own apps, from the official-apps document: one download
// per platform the document names, this machine's first.

import { App } from '@/bridge/app'
import { fetchJsonDocument } from '@/panel'
import { listOfUrls } from '@/panel/apiBase'
import { runtime } from '@/stores/runtime'
import { officialAppsDocument } from './updateCheck'

export const PLATFORMS = ['windows', 'macos_apple', 'macos_intel', 'linux', 'android', 'ios'] as const
export type PlatformKey = (typeof PLATFORMS)[number]

export interface AppDownload {
  platform: PlatformKey
  version: string
  url: string
  current: boolean
}

function isWebAddress(value: unknown): value is string {
  return typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim())
}

// An entry is {version, url}; a bare address counts as the url. Only web
// addresses are offered: the button opens them in the system browser.
function release(entry: unknown): { version: string; url: string } | null {
  if (isWebAddress(entry)) return { version: '', url: entry.trim() }
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null
  const { version, url } = entry as { version?: unknown; url?: unknown }
  if (!isWebAddress(url)) return null
  return { version: typeof version === 'string' || typeof version === 'number' ? String(version).trim() : '', url: url.trim() }
}

// iOS apps may be listed as "ios" or by their App Store link, "appstore".
function entryFor(document: Record<string, unknown>, platform: PlatformKey): unknown {
  return platform === 'ios' ? (document.ios ?? document.appstore) : document[platform]
}

export function appDownloads(document: Record<string, unknown> | null, currentPlatform: string): AppDownload[] {
  if (!document) return []
  const downloads: AppDownload[] = []
  for (const platform of PLATFORMS) {
    const found = release(entryFor(document, platform))
    if (found) downloads.push({ platform, ...found, current: platform === currentPlatform })
  }
  return downloads.sort((a, b) => Number(b.current) - Number(a.current))
}

// The document's app icon, when the page may show it (web images only).
export function appIcon(document: Record<string, unknown> | null): string {
  const icon = document?.icon
  return typeof icon === 'string' && /^(https:\/\/|data:image\/)/i.test(icon.trim()) ? icon.trim() : ''
}


// The document from the client's mirrors (api.config.json), as the update
// check reads it; null when none answers with one.
export function readOfficialApps(): Promise<Record<string, unknown> | null> {
  return officialAppsDocument(listOfUrls(runtime.apiConfig.officialAppsConfigUrls), {
    boundDocument: (urls) => App.GetOfficialAppsConfig({ urls }),
    fetchDocument: fetchJsonDocument,
  })
}
