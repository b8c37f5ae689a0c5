import { describe, expect, it } from 'vitest'
import type { GetOfficialAppsConfigResponse } from '@/bridge/records'
import { findUpdate, isAppsDocument, officialAppsDocument, platformKey, type UpdateSources } from '@/lib/updateCheck'

const URLS = ['https://oss-1.example/apps.json', 'https://oss-2.example/apps.json']

const DOCUMENT = {
  icon: 'https://cdn.example/icon.png',
  windows: { version: '3.1.0', url: 'https://dl.example/win.exe' },
  linux: { version: '3.0.4', url: 'https://dl.example/linux.AppImage' },
  macos_apple: { version: '3.2.0', url: 'https://dl.example/arm.dmg' },
  macos_intel: { version: '3.0.0', url: 'https://dl.example/intel.dmg' },
}

// Sources whose bound method answers `bound` and whose mirrors answer from
// `documents` (an Error is thrown); `log` records the calls in order.
function sourcesWith(options: {
  version?: string
  platform?: Record<string, string>
  bound?: GetOfficialAppsConfigResponse
  documents?: Record<string, unknown>
}) {
  const log: string[] = []
  const sources: UpdateSources = {
    version: async () => options.version ?? '3.0.4',
    platform: async () => options.platform ?? { os: 'windows', arch: 'amd64' },
    boundDocument: async (urls) => {
      log.push(`bound ${urls.join(' ')}`)
      return options.bound ?? { success: true, data: DOCUMENT }
    },
    fetchDocument: async (url) => {
      log.push(`fetch ${url}`)
      const document = options.documents?.[url] ?? new Error('no answer')
      if (document instanceof Error) throw document
      return document
    },
  }
  return { sources, log }
}

describe('platformKey', () => {
  it.each([
    [{ os: 'windows', arch: 'amd64' }, 'windows'],
    [{ os: 'windows', arch: 'arm64' }, 'windows'],
    [{ os: 'linux', arch: 'amd64' }, 'linux'],
    [{ os: 'linux', arch: 'arm64' }, 'linux'],
    [{ os: 'darwin', arch: 'arm64' }, 'macos_apple'],
    [{ os: 'darwin', arch: 'amd64' }, 'macos_intel'],
    [{ os: 'darwin' }, 'macos_intel'],
    [{ os: 'freebsd', arch: 'amd64' }, ''],
    [{}, ''],
  ])('%j → %j', (platform, key) => {
    expect(platformKey(platform)).toBe(key)
  })
})

describe('isAppsDocument', () => {
  it.each([
    [{ icon: '' }, true],
    [{ appstore: 'https://apps.example' }, true],
    [{ linux: {} }, true],
    [{ macos_intel: null }, true],
    [{ android: {} }, false],
    [{}, false],
    [['windows'], false],
    [null, false],
    ['windows', false],
  ])('%j counts: %s', (document, expected) => {
    expect(isAppsDocument(document)).toBe(expected)
  })
})

describe('officialAppsDocument', () => {
  it('takes the bound method\'s document without fetching', async () => {
    const { sources, log } = sourcesWith({})
    expect(await officialAppsDocument(URLS, sources)).toEqual(DOCUMENT)
    expect(log).toEqual([`bound ${URLS.join(' ')}`])
  })

  it.each([
    ['a failed result', { success: false, message: '无法从任何 URL 加载配置' }],
    ['a document without marker keys', { success: true, data: { android: {} } }],
  ])('after %s fetches the mirrors in order, skipping unusable ones', async (_, bound) => {
    const { sources, log } = sourcesWith({
      bound,
      documents: { [URLS[0]]: [DOCUMENT], [URLS[1]]: { linux: DOCUMENT.linux } },
    })
    expect(await officialAppsDocument(URLS, sources)).toEqual({ linux: DOCUMENT.linux })
    expect(log).toEqual([`bound ${URLS.join(' ')}`, `fetch ${URLS[0]}`, `fetch ${URLS[1]}`])
  })

  it('gives nothing when no source answers usably', async () => {
    const { sources } = sourcesWith({ bound: { success: false }, documents: { [URLS[0]]: { other: 1 } } })
    expect(await officialAppsDocument(URLS, sources)).toBeNull()
  })

  it('asks nobody without URLs', async () => {
    const { sources, log } = sourcesWith({})
    expect(await officialAppsDocument([], sources)).toBeNull()
    expect(log).toEqual([])
  })
})

describe('findUpdate', () => {
  it.each([
    ['windows, newer', { os: 'windows', arch: 'amd64' }, '3.0.4', DOCUMENT.windows],
    ['windows, many parts older', { os: 'windows', arch: 'amd64' }, '3.0.10', DOCUMENT.windows],
    ['mac arm64, newer', { os: 'darwin', arch: 'arm64' }, '3.1.9', DOCUMENT.macos_apple],
    ['mac intel, older remote', { os: 'darwin', arch: 'amd64' }, '3.0.4', null],
    ['linux, the same version', { os: 'linux', arch: 'amd64' }, '3.0.4', null],
    ['windows, a newer local build', { os: 'windows', arch: 'amd64' }, '3.2.0', null],
    ['an unknown platform', { os: 'plan9', arch: 'amd64' }, '0.1.0', null],
  ])('%s', async (_, platform, version, release) => {
    const { sources } = sourcesWith({ platform, version })
    expect(await findUpdate(URLS, sources)).toEqual(release)
  })

  it.each([[''], ['1.0.0']])('skips the check for the version %j without reading the document', async (version) => {
    const { sources, log } = sourcesWith({ version })
    expect(await findUpdate(URLS, sources)).toBeNull()
    expect(log).toEqual([])
  })

  it.each([
    ['no entry for the platform', { icon: 'x' }],
    ['an entry without url', { windows: { version: '9.0.0' } }],
    ['an entry whose version is a number', { windows: { version: 9, url: 'https://dl.example' } }],
  ])('offers nothing for %s', async (_, data) => {
    const { sources } = sourcesWith({ bound: { success: true, data } })
    expect(await findUpdate(URLS, sources)).toBeNull()
  })
})
