// What start-up settles for the whole page: the panel's API base, the
// provider's settings files, and the client's version and platform.

import { reactive } from 'vue'
import type { ApiConfig } from '@/panel/apiBase'
import type { SiteConfig } from '@/config/siteConfig'

export const runtime = reactive({
  panelBase: '',
  apiConfig: {} as ApiConfig,
  site: {} as SiteConfig,
  version: '',
  platform: {} as Record<string, string>,
  bridgeReady: false,
})
