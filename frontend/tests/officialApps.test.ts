import { describe, expect, it, vi } from 'vitest'

// The document's reader brings the request layer, which reads page storage.
await vi.hoisted(async () => (await import('./support/pageStorage')).installPageStorage())

import { appDownloads, appIcon } from '@/lib/officialApps'
import { signInNoticeKey, offeredEmail } from '@/lib/signInNotice'

const DOCUMENT = {
  icon: 'https://cdn.example/icon.png',
  linux: { version: '3.0.4', url: 'https://dl.example/linux.AppImage' },
  windows: { version: '3.1.0', url: 'https://dl.example/win.exe' },
  macos_apple: { version: '3.2.0', url: 'https://dl.example/arm.dmg' },
  macos_intel: { version: 3.1, url: ' https://dl.example/intel.dmg ' },
  android: { version: '2.0.0', url: 'https://dl.example/app.apk' },
  appstore: 'https://apps.apple.example/app/id1',
}

const platforms = (document: Record<string, unknown>, current = '') =>
  appDownloads(document, current).map(({ platform, version, url, current }) => [platform, version, url, current])

describe('appDownloads', () => {
  it('lists the platforms in a fixed order, the App Store link as iOS', () => {
    expect(platforms(DOCUMENT)).toEqual([
      ['windows', '3.1.0', 'https://dl.example/win.exe', false],
      ['macos_apple', '3.2.0', 'https://dl.example/arm.dmg', false],
      ['macos_intel', '3.1', 'https://dl.example/intel.dmg', false],
      ['linux', '3.0.4', 'https://dl.example/linux.AppImage', false],
      ['android', '2.0.0', 'https://dl.example/app.apk', false],
      ['ios', '', 'https://apps.apple.example/app/id1', false],
    ])
  })

  it.each(['linux', 'macos_intel', 'ios'])('puts this machine (%s) first and marks it', (current) => {
    const listed = platforms(DOCUMENT, current)
    expect(listed[0][0]).toBe(current)
    expect(listed.filter((entry) => entry[3]).map((entry) => entry[0])).toEqual([current])
    expect(listed).toHaveLength(6)
  })

  it.each<[string, Record<string, unknown>, string[]]>([
    ['an "ios" entry before the App Store link', { ios: { version: '1.0', url: 'https://i.example' }, appstore: 'https://a.example' }, ['ios 1.0 https://i.example']],
    ['entries without a web address are left out', {
      windows: { version: '1' },
      linux: { version: '1', url: 'javascript:alert(1)' },
      android: { url: 'ftp://x.example/app.apk' },
      macos_apple: ['https://x.example'],
      macos_intel: null,
    }, []],
    ['a bare address is the download', { linux: 'https://dl.example/l' }, ['linux  https://dl.example/l']],
    ['keys it does not know are ignored', { harmonyos: { url: 'https://h.example' }, icon: 'https://i.example' }, []],
  ])('%s', (_, document, expected) => {
    expect(appDownloads(document, 'linux').map(({ platform, version, url }) => `${platform} ${version} ${url}`)).toEqual(expected)
  })

  it('has nothing without a document', () => {
    expect(appDownloads(null, 'linux')).toEqual([])
  })
})

describe('appIcon', () => {
  it.each([
    [{ icon: 'https://cdn.example/icon.png' }, 'https://cdn.example/icon.png'],
    [{ icon: 'data:image/png;base64,AAAA' }, 'data:image/png;base64,AAAA'],
    // The page may not load plain-HTTP images.
    [{ icon: 'http://cdn.example/icon.png' }, ''],
    [{ icon: 'javascript:alert(1)' }, ''],
    [{ icon: 5 }, ''],
    [{}, ''],
    [null, ''],
  ])('%j → %j', (document, icon) => {
    expect(appIcon(document as Record<string, unknown> | null)).toBe(icon)
  })
})

describe('the sign-in page’s hand-over', () => {
  it.each([
    [{ notice: 'password-reset' }, 'account.notice.passwordReset'],
    [{ notice: 'account-created' }, 'account.notice.accountCreated'],
    [{ notice: 'toString' }, ''],
    [{ notice: ['password-reset'] }, ''],
    [{}, ''],
  ])('notice of %j → %j', (query, key) => {
    expect(signInNoticeKey(query as never)).toBe(key)
  })

  it.each([
    [{ email: ' me@example.com ' }, 'me@example.com'],
    [{ email: ['me@example.com'] }, ''],
    [{}, ''],
  ])('address of %j → %j', (query, email) => {
    expect(offeredEmail(query as never)).toBe(email)
  })
})
