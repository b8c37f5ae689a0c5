// The panel's settings for a signed-in customer (/user/comm/config):
// currency, Telegram links and the commission rules. Read once per sign-in.

import { reactive } from 'vue'
import { panel } from '@/panel'

export interface PanelSettings {
  is_telegram?: number
  telegram_discuss_link?: string | null
  currency?: string
  currency_symbol?: string
  commission_distribution_enable?: number
  withdraw_methods?: string[]
  withdraw_close?: number
  [key: string]: unknown
}

export const panelSettings = reactive({ value: null as PanelSettings | null })
let loading: Promise<PanelSettings | null> | null = null

export function loadPanelSettings(): Promise<PanelSettings | null> {
  loading ??= panel
    .get<PanelSettings>('/user/comm/config')
    .then((settings) => (panelSettings.value = settings ?? {}))
    .catch(() => {
      loading = null
      return null
    })
  return loading
}

export function forgetPanelSettings(): void {
  panelSettings.value = null
  loading = null
}
