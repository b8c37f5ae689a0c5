// The "start at login" switch: the client writes or removes the user's
// autostart entry and answers with the entry's state on disk, which is what
// the switch shows, also when the change failed.

import type { StartAtLoginResponse } from '@/bridge/records'

// How the client words a failure, followed by the system's reason.
export const START_AT_LOGIN_FAILURE = '设置开机启动失败: '

export interface StartAtLoginOutcome {
  enabled: boolean
  notice: { kind: 'success'; key: string } | { kind: 'error'; key: string; reason: string }
}

export async function changeStartAtLogin(
  previous: boolean,
  enable: boolean,
  save: (enable: boolean) => Promise<StartAtLoginResponse>,
): Promise<StartAtLoginOutcome> {
  const saved = await save(enable)
  const enabled = saved.enabled ?? (saved.success ? enable : previous)
  if (!saved.success) {
    const message = saved.message ?? ''
    const reason = message.startsWith(START_AT_LOGIN_FAILURE) ? message.slice(START_AT_LOGIN_FAILURE.length) : message
    return { enabled, notice: { kind: 'error', key: 'preferences.startAtLoginFailed', reason } }
  }
  return { enabled, notice: { kind: 'success', key: enable ? 'preferences.startAtLoginOn' : 'preferences.startAtLoginOff' } }
}
