// The "allow LAN connections" switch as the preferences dialog shows it.

import { reactive } from 'vue'
import { App } from '@/bridge/app'
import { i18n } from '@/i18n'
import { errorText } from '@/lib/errorText'
import { changeLanAccess } from '@/lib/lanAccess'
import { refreshStatus } from './connection'
import { notify } from './toasts'
import { reconnect } from './tun'

export const lanAccess = reactive({ allowed: false, busy: false })

export async function loadLanAccess(): Promise<void> {
  const config = await App.GetUserConfig()
  lanAccess.allowed = !!config.allow_lan
}

export async function setLanAccess(allow: boolean): Promise<void> {
  if (lanAccess.busy) return
  lanAccess.busy = true
  const previous = lanAccess.allowed
  lanAccess.allowed = allow
  try {
    const outcome = await changeLanAccess(previous, allow, {
      save: (value) => App.SetAllowLAN(value),
      reconnect: async () => {
        await reconnect()
        await refreshStatus()
      },
    })
    lanAccess.allowed = outcome.allowed
    if (outcome.notice.kind === 'error') notify.error(errorText(outcome.notice.message))
    else notify[outcome.notice.kind](i18n.global.t(outcome.notice.key))
  } finally {
    lanAccess.busy = false
  }
}
