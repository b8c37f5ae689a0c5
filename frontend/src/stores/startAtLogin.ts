// The "start at login" switch as the preferences dialog shows it.

import { reactive } from 'vue'
import { App } from '@/bridge/app'
import { i18n } from '@/i18n'
import { changeStartAtLogin } from '@/lib/startAtLogin'
import { notify } from './toasts'

export const startAtLogin = reactive({ enabled: false, busy: false })

// Read each time the dialog opens: the user may have removed the entry meanwhile.
export async function loadStartAtLogin(): Promise<void> {
  const config = await App.GetUserConfig()
  startAtLogin.enabled = !!config.start_at_login
}

export async function setStartAtLogin(enable: boolean): Promise<void> {
  if (startAtLogin.busy) return
  startAtLogin.busy = true
  const previous = startAtLogin.enabled
  startAtLogin.enabled = enable
  try {
    const outcome = await changeStartAtLogin(previous, enable, (value) => App.SetStartAtLogin(value))
    startAtLogin.enabled = outcome.enabled
    const { t } = i18n.global
    if (outcome.notice.kind === 'error') notify.error(t(outcome.notice.key, { reason: outcome.notice.reason }))
    else notify.success(t(outcome.notice.key))
  } finally {
    startAtLogin.busy = false
  }
}
