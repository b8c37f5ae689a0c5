import { describe, expect, it } from 'vitest'
import type { LanAccessResponse } from '@/bridge/records'
import { changeLanAccess } from '@/lib/lanAccess'

function steps(answer: LanAccessResponse) {
  const calls: string[] = []
  return {
    calls,
    steps: {
      save: async (allow: boolean) => {
        calls.push(`save ${allow}`)
        return answer
      },
      reconnect: async () => {
        calls.push('reconnect')
      },
    },
  }
}

describe('changeLanAccess', () => {
  it.each([true, false])('saves %s and tells that it applies at the next connection while disconnected', async (allow) => {
    const { calls, steps: s } = steps({ success: true, requiresReconnect: false })
    const outcome = await changeLanAccess(!allow, allow, s)
    expect(calls).toEqual([`save ${allow}`])
    expect(outcome).toEqual({ allowed: allow, notice: { kind: 'info', key: 'preferences.lanNextConnect' } })
  })

  it('restarts the connection when the client says it is connected', async () => {
    const { calls, steps: s } = steps({ success: true, requiresReconnect: true })
    const outcome = await changeLanAccess(false, true, s)
    expect(calls).toEqual(['save true', 'reconnect'])
    expect(outcome).toEqual({ allowed: true, notice: { kind: 'success', key: 'preferences.lanSaved' } })
  })

  it('keeps the previous state and shows the reason when the client refuses', async () => {
    const { calls, steps: s } = steps({ success: false, message: '保存局域网连接设置失败: disk full', requiresReconnect: true })
    const outcome = await changeLanAccess(false, true, s)
    expect(calls).toEqual(['save true'])
    expect(outcome).toEqual({ allowed: false, notice: { kind: 'error', message: '保存局域网连接设置失败: disk full' } })
  })
})
