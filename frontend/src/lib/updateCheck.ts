// Whether the provider publishes a newer client for this platform, read
// from the official-apps document.

import type { GetOfficialAppsConfigResponse } from '@/bridge/records'
import { isNewer } from './version'

const DOCUMENT_KEYS = ['icon', 'appstore', 'macos_intel', 'macos_apple', 'windows', 'linux']

export interface AppRelease {
  version: string
  url: string
}

export interface UpdateSources {
  version: () => Promise<string>
  platform: () => Promise<Record<string, string>>
  boundDocument: (urls: string[]) => Promise<GetOfficialAppsConfigResponse>
  fetchDocument: (url: string) => Promise<unknown>
}

export function isAppsDocument(document: unknown): document is Record<string, unknown> {
  return !!document && typeof document === 'object' && !Array.isArray(document) &&
    DOCUMENT_KEYS.some((key) => key in document)
}

export function platformKey(platform: Record<string, string>): string {
  switch (platform.os) {
    case 'windows':
      return 'windows'
    case 'linux':
      return 'linux'
    case 'darwin':
      return platform.arch === 'arm64' ? 'macos_apple' : 'macos_intel'
    default:
      return ''
  }
}

export async function officialAppsDocument(
  urls: string[],
  sources: Pick<UpdateSources, 'boundDocument' | 'fetchDocument'>,
): Promise<Record<string, unknown> | null> {
  if (urls.length === 0) return null
  const bound = await sources.boundDocument(urls)
  if (bound.success && isAppsDocument(bound.data)) return bound.data
  for (const url of urls) {
    try {
      const document = await sources.fetchDocument(url)
      if (isAppsDocument(document)) return document
    } catch {
      // try the following mirror
    }
  }
  return null
}

export async function findUpdate(urls: string[], sources: UpdateSources): Promise<AppRelease | null> {
  const current = await sources.version()
  if (!current || current === '1.0.0') return null
  const document = await officialAppsDocument(urls, sources)
  const entry = document?.[platformKey(await sources.platform())] as Partial<AppRelease> | undefined
  if (!entry || typeof entry.version !== 'string' || typeof entry.url !== 'string') return null
  return isNewer(entry.version, current) ? { version: entry.version, url: entry.url } : null
}
