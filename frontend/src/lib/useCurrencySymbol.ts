// Amounts in the panel's own currency: its symbol from /user/comm/config,
// read once per sign-in; "¥", the panel's default, until it is known.

import { computed } from 'vue'
import { loadPanelSettings, panelSettings } from '@/stores/panelSettings'
import { formatMoney } from './money'

export function useCurrencySymbol() {
  const symbol = computed(() => panelSettings.value?.currency_symbol || '¥')
  return {
    symbol,
    // Resolves once the symbol is known, so a page can wait for it with its data.
    ready: () => loadPanelSettings(),
    money: (cents: number | string | null | undefined) => formatMoney(cents, symbol.value),
  }
}
