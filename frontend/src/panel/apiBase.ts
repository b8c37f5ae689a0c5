// Where the panel's API lives: fixed in api.config.json, or read from the
// remote API list whose mirrors api.config.json names.

import type { GetOSSConfigResponse, OSSConfig } from '@/bridge/records'

export interface ApiConfig {
  ossConfigUrls?: unknown
  officialAppsConfigUrls?: unknown
  api?: unknown
  path?: unknown
}

export class StartupError extends Error {
  constructor(
    message: string,
    readonly network: boolean,
  ) {
    super(message)
  }
}

export interface BaseResolver {
  inClient: boolean
  online: () => boolean
  // The bound method; throws when the bridge fails, as a raw call does.
  getOSSConfig: (urls: string[]) => Promise<GetOSSConfigResponse>
  // One remote API list document fetched without the bound method.
  fetchDocument: (url: string) => Promise<unknown>
  sleep: (ms: number) => Promise<void>
  texts: { offline: string; noSource: string; unreachable: string }
}

export function isHttpUrl(value: unknown): value is string {
  return typeof value === 'string' && /^https?:\/\//i.test(value.trim())
}

function withLeadingSlash(path: string): string {
  const trimmed = path.trim()
  return trimmed.startsWith('/') ? trimmed : `/${trimmed}`
}

// Endpoint paths start with "/", so neither part may end in one: a path
// of "/api/v1/" or "/" would otherwise give ".../api/v1//user/info".
export function joinBase(api: string, path: string): string {
  return api.trim().replace(/\/+$/, '') + withLeadingSlash(path).replace(/\/+$/, '')
}

// The first http(s) API address of a remote API list, with its path; none
// when the document has no usable address.
export function usableOssConfig(document: unknown): OSSConfig | null {
  if (!document || typeof document !== 'object') return null
  const { api, path } = document as { api?: unknown; path?: unknown }
  if (!Array.isArray(api)) return null
  const addresses = api.filter(isHttpUrl).map((url) => url.trim())
  if (addresses.length === 0) return null
  return { api: addresses, path: typeof path === 'string' ? withLeadingSlash(path) : '/' }
}

export function listOfUrls(value: unknown): string[] {
  return Array.isArray(value) ? value.filter(isHttpUrl).map((url) => url.trim()) : []
}

async function fromBoundMethod(urls: string[], resolver: BaseResolver): Promise<OSSConfig | null> {
  if (!resolver.inClient) return null
  let result: GetOSSConfigResponse
  try {
    result = await resolver.getOSSConfig(urls)
  } catch {
    await resolver.sleep(500)
    try {
      result = await resolver.getOSSConfig(urls)
    } catch {
      return null
    }
  }
  return result.success ? usableOssConfig(result.data) : null
}

async function fromDirectFetches(urls: string[], resolver: BaseResolver): Promise<OSSConfig | null> {
  for (const url of urls) {
    try {
      const found = usableOssConfig(await resolver.fetchDocument(url))
      if (found) return found
    } catch {
      // the following mirror may answer
    }
  }
  return null
}

export async function resolvePanelBase(config: ApiConfig, resolver: BaseResolver): Promise<string> {
  if (Array.isArray(config.api) && isHttpUrl(config.api[0]) && typeof config.path === 'string') {
    return joinBase(config.api[0], config.path)
  }
  if (!Array.isArray(config.ossConfigUrls)) throw new StartupError(resolver.texts.noSource, false)
  if (!resolver.online()) throw new StartupError(resolver.texts.offline, true)
  const urls = listOfUrls(config.ossConfigUrls)
  if (urls.length === 0) throw new StartupError(resolver.texts.noSource, false)
  const found = (await fromBoundMethod(urls, resolver)) ?? (await fromDirectFetches(urls, resolver))
  if (!found) {
    throw new StartupError(resolver.online() ? resolver.texts.unreachable : resolver.texts.offline, true)
  }
  return joinBase(found.api[0], found.path)
}
