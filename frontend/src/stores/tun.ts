// TUN mode as the footer's switch and its settings dialog change it.

import { reactive } from 'vue'
import { App } from '@/bridge/app'
import type { TUNConfig } from '@/bridge/records'
import { i18n } from '@/i18n'
import { errorText } from '@/lib/errorText'
import { withTunDefaults } from '@/lib/tunSettings'
import { connection, normaliseMode, refreshStatus } from './connection'
import { notify } from './toasts'

export const tun = reactive({ enabled: false, busy: false })

export async function loadTunState(): Promise<void> {
  const config = await App.GetUserConfig()
  tun.enabled = !!config.tun_enabled
}

export async function currentTunSettings(device = ''): Promise<TUNConfig> {
  const current = await App.GetTUNConfig()
  return withTunDefaults(current.success ? current.config : undefined, device)
}

// The running core picks up TUN and LAN settings only when it starts again.
// Disconnect returns once the old core is gone, and Connect once the new one
// answers, so nothing is waited for in between.
export async function reconnect(): Promise<void> {
  const status = await App.GetStatus()
  if (!status?.connected) return
  await App.Disconnect()
  const result = await App.Connect({ node_tag: status.current_node, mode: normaliseMode(status.mode) ?? 'RULE' })
  if (!result.success) notify.error(errorText(result.message))
}

// Stores the settings; true when the client took them.
export async function saveTunSettings(settings: TUNConfig): Promise<boolean> {
  const result = await App.SetTUNConfig(settings)
  if (!result.success) {
    notify.error(errorText(result.message))
    return false
  }
  tun.enabled = settings.enable
  if (result.requiresReconnect && connection.connected) {
    await reconnect()
    await refreshStatus()
  } else if (!connection.connected) {
    notify.info(i18n.global.t(settings.enable ? 'tun.onNextConnect' : 'tun.offNextConnect'))
  } else {
    notify.success(i18n.global.t('tun.saved'))
  }
  return true
}

export async function setTunEnabled(enable: boolean): Promise<void> {
  if (tun.busy) return
  tun.busy = true
  const previous = tun.enabled
  tun.enabled = enable
  try {
    const settings = await currentTunSettings()
    if (!(await saveTunSettings({ ...settings, enable }))) {
      // The client keeps what it was given even when the service check
      // fails; put it back so the switch and the next connect agree.
      if (enable && !previous) await App.SetTUNConfig({ ...settings, enable: false })
      tun.enabled = previous
    }
  } finally {
    tun.busy = false
  }
}
