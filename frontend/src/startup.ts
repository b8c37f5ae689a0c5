// Start-up: the bridge, the panel's API base, the provider's branding and
// the translations, settled before the application mounts.

import { App, inClient } from '@/bridge/app'
import { bridgeTransport } from '@/bridge/transport'
import type { GetOSSConfigResponse } from '@/bridge/records'
import { appendCustomHtml, applyBrand, setFavicon, type SiteConfig } from '@/config/siteConfig'
import { i18n } from '@/i18n'
import { resolvePanelBase, StartupError, type ApiConfig } from '@/panel/apiBase'
import { fetchJsonDocument } from '@/panel'
import { appliedTheme } from '@/stores/preferences'
import { runtime } from '@/stores/runtime'

async function readBundleJson<T>(path: string): Promise<T> {
  const response = await fetch(path, { cache: 'no-cache' })
  if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`)
  return (await response.json()) as T
}

export async function resolveBase(config: ApiConfig): Promise<string> {
  const t = i18n.global.t
  return resolvePanelBase(config, {
    inClient: inClient(),
    online: () => navigator.onLine,
    // A raw call, so that a failing bridge throws and is tried once more.
    getOSSConfig: (urls) => bridgeTransport().call<GetOSSConfigResponse>('GetOSSConfig', { oss_urls: urls }),
    fetchDocument: fetchJsonDocument,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    texts: { offline: t('errors.offline'), noSource: t('errors.noApiSource'), unreachable: t('errors.panelUnreachable') },
  })
}

async function loadSiteConfig(): Promise<void> {
  try {
    runtime.site = await readBundleJson<SiteConfig>('/site.config.json')
  } catch {
    runtime.site = {}
  }
  applyBrand(runtime.site, appliedTheme())
  setFavicon(runtime.site)
  appendCustomHtml(runtime.site)
}

export interface StartupOutcome {
  // Set when the panel cannot be reached: the page shows the network page.
  networkError?: string
}

export async function startUp(): Promise<StartupOutcome> {
  const bridgeReady = bridgeTransport()
    .waitUntilReady()
    .then((ready) => (runtime.bridgeReady = ready))
  const base = (async () => {
    runtime.apiConfig = await readBundleJson<ApiConfig>('/api.config.json')
    await bridgeReady
    runtime.panelBase = await resolveBase(runtime.apiConfig)
  })()
  const [baseOutcome] = await Promise.allSettled([base, loadSiteConfig(), bridgeReady])
  if (runtime.bridgeReady) {
    const [version, platform] = await Promise.all([App.GetVersion(), App.GetPlatform()])
    runtime.version = version
    runtime.platform = platform
  }
  if (baseOutcome.status === 'rejected') {
    const error = baseOutcome.reason
    if (error instanceof StartupError && error.network) return { networkError: error.message }
    throw error
  }
  return {}
}
