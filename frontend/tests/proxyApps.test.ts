import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { appPlatformOf, BUILT_IN_PROXY_APPS, proxyAppsFor, proxyAppsFrom, readProxyApp, type AppPlatform } from '@/lib/proxyApps'

const entry = (fields: Record<string, unknown> = {}) => ({
  id: 'app',
  name: 'App',
  platforms: ['Windows'],
  importLinkPrefix: 'app://import?url=',
  importLinkMethod: 'urlencode',
  flag: 'app',
  icon: '/images/apps/app.svg',
  enable: true,
  ...fields,
})

describe('readProxyApp', () => {
  it.each([
    ['a whole entry', entry(), { linkPrefix: 'app://import?url=', method: 'urlencode', enabled: true }],
    ['no method: urlencode', entry({ importLinkMethod: undefined }), { method: 'urlencode' }],
    ['base64', entry({ importLinkMethod: 'base64_encode' }), { method: 'base64_encode' }],
    ['no prefix: the scheme with ?url=', entry({ importLinkPrefix: undefined, urlScheme: 'app://import' }), { linkPrefix: 'app://import?url=' }],
    ['disabled', entry({ enable: false }), { enabled: false }],
    ['no "enable": offered', entry({ enable: undefined }), { enabled: true }],
    ['unknown platforms left out', entry({ platforms: ['Windows', 'BeOS'] }), { platforms: ['Windows'] }],
    ['a numeric flag', entry({ flag: 2 }), { flag: '2' }],
    ['no flag', entry({ flag: undefined }), { flag: '' }],
  ])('%s', (_, given, expected) => {
    expect(readProxyApp(given)).toMatchObject(expected)
  })

  it.each([
    ['not an object', 'clash'],
    ['a list', [entry()]],
    ['no id', entry({ id: '' })],
    ['no name', entry({ name: undefined })],
    ['no known platform', entry({ platforms: ['BeOS'] })],
    ['platforms not a list', entry({ platforms: 'Windows' })],
    ['neither prefix nor scheme', entry({ importLinkPrefix: '', urlScheme: undefined })],
    ['an unknown method', entry({ importLinkMethod: 'rot13' })],
  ])('refuses %s', (_, given) => {
    expect(readProxyApp(given)).toBeNull()
  })
})

describe('proxyAppsFrom', () => {
  it.each([
    ['a missing file', undefined],
    ['an object', { apps: [entry()] }],
    ['an empty list', []],
    ['a list without a usable entry', [entry({ id: '' }), 'x', null]],
  ])('%s gives the built-in copy', (_, file) => {
    expect(proxyAppsFrom(file)).toEqual(BUILT_IN_PROXY_APPS)
  })

  it('keeps the usable entries of the file', () => {
    expect(proxyAppsFrom([entry({ id: 'one' }), entry({ id: '' }), entry({ id: 'two' })]).map((app) => app.id)).toEqual(['one', 'two'])
  })

  it('the shipped file and the built-in copy agree', () => {
    const shipped = JSON.parse(readFileSync(new URL('../public/subscribe_3rd_client_config.json', import.meta.url), 'utf8'))
    expect(proxyAppsFrom(shipped)).toEqual(BUILT_IN_PROXY_APPS)
  })
})

describe('proxyAppsFor', () => {
  const names = (platform: AppPlatform | null) => proxyAppsFor(BUILT_IN_PROXY_APPS, platform).map((app) => app.name)

  it.each([
    ['Windows', ['Clash Meta', 'Hiddify', 'SingBox', 'Fclash']],
    ['Linux', ['Hiddify', 'SingBox', 'Fclash']],
    ['Android', ['Clash Meta', 'Hiddify', 'SingBox', 'Fclash', 'NekoBox', 'Surfboard']],
    ['iOS', ['Clash Meta', 'Hiddify', 'SingBox', 'Shadowrocket', 'QuantumultX', 'Surge', 'Stash']],
    ['Mac', ['Clash Meta', 'Hiddify', 'SingBox', 'Fclash', 'Shadowrocket', 'QuantumultX', 'Surge', 'Stash']],
  ] as const)('%s', (platform, expected) => {
    expect(names(platform)).toEqual(expected)
  })

  it('an unknown platform offers every enabled app', () => {
    expect(names(null)).toHaveLength(BUILT_IN_PROXY_APPS.length)
  })

  it('leaves out disabled apps', () => {
    const apps = proxyAppsFrom([entry({ id: 'on' }), entry({ id: 'off', enable: false })])
    expect(proxyAppsFor(apps, 'Windows').map((app) => app.id)).toEqual(['on'])
  })
})

describe('appPlatformOf', () => {
  it.each([
    ['windows', '', 'Windows'],
    ['darwin', '', 'Mac'],
    ['linux', 'Mozilla/5.0 (Windows NT 10.0)', 'Linux'],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
    ['', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Mac'],
    ['', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'iOS'],
    ['', 'Mozilla/5.0 (Linux; Android 14)', 'Android'],
    ['', 'Mozilla/5.0 (X11; Linux x86_64)', 'Linux'],
    [undefined, 'curl/8', null],
  ])('os %s, agent %s: %s', (os, agent, expected) => {
    expect(appPlatformOf(os, agent)).toBe(expected)
  })
})
