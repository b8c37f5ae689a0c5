import { describe, expect, it } from 'vitest'
import { isOn, passwordProblems, telegramBindCommand, telegramBotLink } from '@/lib/profile'

describe('passwordProblems', () => {
  it.each([
    [{ oldPassword: 'demo-password', newPassword: 'new-password', confirmation: 'new-password' }, {}],
    [{ oldPassword: 'old', newPassword: '12345678', confirmation: '12345678' }, {}],
    [
      { oldPassword: '', newPassword: 'new-password', confirmation: 'new-password' },
      { oldPassword: 'profile.password.oldMissing' },
    ],
    [
      { oldPassword: 'old', newPassword: '1234567', confirmation: '1234567' },
      { newPassword: 'profile.password.tooShort' },
    ],
    [
      { oldPassword: 'same-password', newPassword: 'same-password', confirmation: 'same-password' },
      { newPassword: 'profile.password.unchanged' },
    ],
    [
      { oldPassword: 'old', newPassword: 'new-password', confirmation: 'new-passwort' },
      { confirmation: 'profile.password.mismatch' },
    ],
    [
      { oldPassword: '', newPassword: '', confirmation: 'x' },
      {
        oldPassword: 'profile.password.oldMissing',
        newPassword: 'profile.password.tooShort',
        confirmation: 'profile.password.mismatch',
      },
    ],
  ])('%j → %j', (form, problems) => {
    expect(passwordProblems(form)).toEqual(problems)
  })
})

describe('isOn', () => {
  it.each([
    [true, true],
    [1, true],
    ['1', true],
    [false, false],
    [0, false],
    ['0', false],
    [null, false],
    [undefined, false],
  ])('%j → %j', (value, on) => {
    expect(isOn(value)).toBe(on)
  })
})

describe('Telegram', () => {
  it.each([
    ['korvath_demo_bot', 'https://t.me/korvath_demo_bot'],
    ['@korvath_demo_bot', 'https://t.me/korvath_demo_bot'],
    [' Bot1 ', 'https://t.me/Bot1'],
    ['bad/name', ''],
    ['', ''],
    [null, ''],
  ])('the bot %j is at %j', (username, link) => {
    expect(telegramBotLink(username)).toBe(link)
  })

  it.each([
    ['https://vpn.example.com/s/abc123', '/bind https://vpn.example.com/s/abc123'],
    [' https://vpn.example.com/api/v1/client/subscribe?token=abc ', '/bind https://vpn.example.com/api/v1/client/subscribe?token=abc'],
    ['', ''],
    [undefined, ''],
  ])('the subscription link %j binds with %j', (url, command) => {
    expect(telegramBindCommand(url)).toBe(command)
  })
})
