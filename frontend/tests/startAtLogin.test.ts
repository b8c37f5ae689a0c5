import { describe, expect, it } from 'vitest'
import type { StartAtLoginResponse } from '@/bridge/records'
import { changeStartAtLogin } from '@/lib/startAtLogin'

function saving(answer: StartAtLoginResponse) {
  const calls: boolean[] = []
  return {
    calls,
    save: async (enable: boolean) => {
      calls.push(enable)
      return answer
    },
  }
}

describe('changeStartAtLogin', () => {
  it.each([
    {
      name: 'turned on',
      previous: false,
      enable: true,
      answer: { success: true, enabled: true },
      outcome: { enabled: true, notice: { kind: 'success', key: 'preferences.startAtLoginOn' } },
    },
    {
      name: 'turned off',
      previous: true,
      enable: false,
      answer: { success: true, enabled: false },
      outcome: { enabled: false, notice: { kind: 'success', key: 'preferences.startAtLoginOff' } },
    },
    {
      name: 'a refusal keeps what is on disk and gives the reason alone',
      previous: false,
      enable: true,
      answer: { success: false, enabled: false, message: '设置开机启动失败: mkdir /home/ann/.config/autostart: Not a directory' },
      outcome: {
        enabled: false,
        notice: { kind: 'error', key: 'preferences.startAtLoginFailed', reason: 'mkdir /home/ann/.config/autostart: Not a directory' },
      },
    },
    {
      name: 'the state on disk wins over the wish (an entry that stayed)',
      previous: true,
      enable: false,
      answer: { success: false, enabled: true, message: '设置开机启动失败: remove x: Is a directory' },
      outcome: {
        enabled: true,
        notice: { kind: 'error', key: 'preferences.startAtLoginFailed', reason: 'remove x: Is a directory' },
      },
    },
    {
      name: 'a bridge failure without a state keeps the previous one',
      previous: true,
      enable: false,
      answer: { success: false, message: 'The client is not reachable.' },
      outcome: {
        enabled: true,
        notice: { kind: 'error', key: 'preferences.startAtLoginFailed', reason: 'The client is not reachable.' },
      },
    },
  ])('$name', async ({ previous, enable, answer, outcome }) => {
    const { calls, save } = saving(answer)
    expect(await changeStartAtLogin(previous, enable, save)).toEqual(outcome)
    expect(calls).toEqual([enable])
  })
})
