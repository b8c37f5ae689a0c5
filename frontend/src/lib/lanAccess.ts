// The "allow LAN connections" switch: the client keeps it in the user's
// settings and the core takes it at the next start, so a change made while
// connected restarts the connection.

import type { LanAccessResponse } from '@/bridge/records'

export interface LanAccessSteps {
  save: (allow: boolean) => Promise<LanAccessResponse>
  // Disconnects and connects again with the same node and mode.
  reconnect: () => Promise<void>
}

// What the switch shows afterwards, and what the user is told.
export interface LanAccessOutcome {
  allowed: boolean
  notice: { kind: 'info' | 'success'; key: string } | { kind: 'error'; message: string }
}

export async function changeLanAccess(previous: boolean, allow: boolean, steps: LanAccessSteps): Promise<LanAccessOutcome> {
  const saved = await steps.save(allow)
  if (!saved.success) return { allowed: previous, notice: { kind: 'error', message: saved.message ?? '' } }
  if (!saved.requiresReconnect) return { allowed: allow, notice: { kind: 'info', key: 'preferences.lanNextConnect' } }
  await steps.reconnect()
  return { allowed: allow, notice: { kind: 'success', key: 'preferences.lanSaved' } }
}
