import { describe, expect, it } from 'vitest'
import type { GetOSSConfigResponse } from '@/bridge/records'
import {
  isHttpUrl,
  listOfUrls,
  resolvePanelBase,
  StartupError,
  usableOssConfig,
  type ApiConfig,
  type BaseResolver,
} from '@/panel/apiBase'

const TEXTS = { offline: 'offline', noSource: 'no source', unreachable: 'unreachable' }
const MIRRORS = ['https://oss-1.example/api.json', 'https://oss-2.example/api.json', 'https://oss-3.example/api.json']

type BoundStep = GetOSSConfigResponse | Error

// A resolver whose bound method answers `bound` in turn (an Error is thrown)
// and whose mirrors answer from `documents` (an Error is thrown); `log`
// records every call in order.
function resolverWith(options: {
  bound?: BoundStep[]
  documents?: Record<string, unknown>
  inClient?: boolean
  online?: boolean[]
}) {
  const log: string[] = []
  const bound = [...(options.bound ?? [])]
  const online = [...(options.online ?? [true])]
  const resolver: BaseResolver = {
    inClient: options.inClient ?? true,
    online: () => (online.length > 1 ? online.shift()! : online[0]),
    getOSSConfig: async (urls) => {
      log.push(`bound ${urls.join(' ')}`)
      const step = bound.shift() ?? new Error('bridge down')
      if (step instanceof Error) throw step
      return step
    },
    fetchDocument: async (url) => {
      log.push(`fetch ${url}`)
      const document = options.documents?.[url] ?? new Error('no answer')
      if (document instanceof Error) throw document
      return document
    },
    sleep: async (ms) => {
      log.push(`sleep ${ms}`)
    },
    texts: TEXTS,
  }
  return { resolver, log }
}

async function startupFailure(config: ApiConfig, resolver: BaseResolver): Promise<StartupError> {
  const error = await resolvePanelBase(config, resolver).then(
    () => null,
    (reason: unknown) => reason,
  )
  expect(error).toBeInstanceOf(StartupError)
  return error as StartupError
}

describe('isHttpUrl and listOfUrls', () => {
  it.each([
    ['http://panel.example', true],
    ['https://panel.example/api', true],
    ['HTTPS://PANEL.EXAMPLE', true],
    ['  https://panel.example  ', true],
    ['ftp://panel.example', false],
    ['httpx://panel.example', false],
    ['panel.example', false],
    ['//panel.example', false],
    ['', false],
    [42, false],
    [null, false],
  ])('%j counts as http(s): %s', (value, expected) => {
    expect(isHttpUrl(value)).toBe(expected)
  })

  it('keeps only the http(s) entries, trimmed, in their order', () => {
    expect(listOfUrls(['ftp://a', ' https://b ', 'oss://c', 7, 'http://d'])).toEqual(['https://b', 'http://d'])
  })

  it.each([[undefined], ['https://a'], [{ 0: 'https://a' }]])('a non-list %j gives no URL', (value) => {
    expect(listOfUrls(value)).toEqual([])
  })
})

describe('usableOssConfig', () => {
  it.each([
    [{ api: ['https://p.example'], path: '/api/v1' }, { api: ['https://p.example'], path: '/api/v1' }],
    [{ api: ['ftp://x', ' https://p.example '], path: ' api/v1 ' }, { api: ['https://p.example'], path: '/api/v1' }],
    [{ api: ['http://p.example'] }, { api: ['http://p.example'], path: '/' }],
  ])('%j is usable as %j', (document, expected) => {
    expect(usableOssConfig(document)).toEqual(expected)
  })

  it.each([[null], ['text'], [{}], [{ api: [] }], [{ api: ['ftp://x', 'p.example'] }], [{ api: 'https://p' }]])(
    '%j is not usable',
    (document) => {
      expect(usableOssConfig(document)).toBeNull()
    },
  )
})

describe('resolvePanelBase from api and path', () => {
  it.each([
    [['https://panel.example'], '/api/v1', 'https://panel.example/api/v1'],
    [['https://panel.example/'], 'api/v1', 'https://panel.example/api/v1'],
    [['https://panel.example//', 'https://second.example'], ' /api/v1 ', 'https://panel.example/api/v1'],
    [['https://panel.example'], '/api/v1/', 'https://panel.example/api/v1'],
    [['http://10.0.0.2:8080'], '/', 'http://10.0.0.2:8080'],
  ])('api %j with path %j gives %s without reading the mirrors', async (api, path, expected) => {
    const { resolver, log } = resolverWith({})
    expect(await resolvePanelBase({ api, path, ossConfigUrls: MIRRORS }, resolver)).toBe(expected)
    expect(log).toEqual([])
  })

  it.each([
    ['an empty api list', { api: [], path: '/api/v1' }],
    ['no path', { api: ['https://fixed.example'] }],
    ['a non-http first entry', { api: ['ftp://fixed.example'], path: '/api/v1' }],
    ['api given as a string', { api: 'https://fixed.example', path: '/api/v1' }],
  ])('with %s the mirrors are read', async (_, partial) => {
    const { resolver, log } = resolverWith({
      bound: [{ success: true, data: { api: ['https://from-oss.example'], path: '/api/v1' } }],
    })
    expect(await resolvePanelBase({ ...partial, ossConfigUrls: MIRRORS }, resolver)).toBe(
      'https://from-oss.example/api/v1',
    )
    expect(log).toEqual([`bound ${MIRRORS.join(' ')}`])
  })
})

describe('resolvePanelBase from the remote API list', () => {
  it('fails without a network error when ossConfigUrls is missing', async () => {
    const { resolver, log } = resolverWith({})
    const error = await startupFailure({}, resolver)
    expect(error.message).toBe(TEXTS.noSource)
    expect(error.network).toBe(false)
    expect(log).toEqual([])
  })

  it('fails without a network error when no entry is an http(s) URL', async () => {
    const { resolver, log } = resolverWith({})
    const error = await startupFailure({ ossConfigUrls: ['oss://bucket/api.json', ''] }, resolver)
    expect(error.message).toBe(TEXTS.noSource)
    expect(error.network).toBe(false)
    expect(log).toEqual([])
  })

  it('hands only the http(s) entries to the bound method', async () => {
    const { resolver, log } = resolverWith({
      bound: [{ success: true, data: { api: ['https://p.example'], path: 'api/v1' } }],
    })
    const config = { ossConfigUrls: ['ftp://a', 'https://b.example/x.json', 'c', 'http://d.example/y.json'] }
    expect(await resolvePanelBase(config, resolver)).toBe('https://p.example/api/v1')
    expect(log).toEqual(['bound https://b.example/x.json http://d.example/y.json'])
  })

  it('takes the first http(s) API address of the bound result', async () => {
    const { resolver } = resolverWith({
      bound: [{ success: true, data: { api: ['ftp://x', 'https://second.example', 'https://third.example'], path: ' api ' } }],
    })
    expect(await resolvePanelBase({ ossConfigUrls: MIRRORS }, resolver)).toBe('https://second.example/api')
  })

  it('calls the bound method once more 500 ms after it throws', async () => {
    const { resolver, log } = resolverWith({
      bound: [new Error('bridge busy'), { success: true, data: { api: ['https://p.example'], path: '/api/v1' } }],
    })
    expect(await resolvePanelBase({ ossConfigUrls: MIRRORS }, resolver)).toBe('https://p.example/api/v1')
    expect(log.filter((entry) => !entry.startsWith('fetch'))).toEqual([
      `bound ${MIRRORS.join(' ')}`,
      'sleep 500',
      `bound ${MIRRORS.join(' ')}`,
    ])
    expect(log.some((entry) => entry.startsWith('fetch'))).toBe(false)
  })

  it('after two throws fetches the mirrors in order and takes the first valid document', async () => {
    const { resolver, log } = resolverWith({
      bound: [new Error('bridge down'), new Error('bridge down')],
      documents: {
        [MIRRORS[0]]: new Error('timed out'),
        [MIRRORS[1]]: { api: ['ftp://only.example'], path: '/api/v1' },
        [MIRRORS[2]]: { api: ['https://third.example'], path: '/api/v2' },
      },
    })
    expect(await resolvePanelBase({ ossConfigUrls: MIRRORS }, resolver)).toBe('https://third.example/api/v2')
    expect(log).toEqual([
      `bound ${MIRRORS.join(' ')}`,
      'sleep 500',
      `bound ${MIRRORS.join(' ')}`,
      ...MIRRORS.map((url) => `fetch ${url}`),
    ])
  })

  it.each([
    ['a failed result', { success: false, message: '加载 OSS 配置失败' }],
    ['a result without data', { success: true }],
    ['a result without an http(s) address', { success: true, data: { api: ['ftp://x'], path: '/api/v1' } }],
  ])('%s is not retried; the mirrors are fetched directly', async (_, answer) => {
    const { resolver, log } = resolverWith({
      bound: [answer as GetOSSConfigResponse],
      documents: { [MIRRORS[0]]: { api: ['https://direct.example'], path: '/api/v1' } },
    })
    expect(await resolvePanelBase({ ossConfigUrls: MIRRORS }, resolver)).toBe('https://direct.example/api/v1')
    expect(log).toEqual([`bound ${MIRRORS.join(' ')}`, `fetch ${MIRRORS[0]}`])
  })

  it('outside the client goes straight to the mirrors', async () => {
    const { resolver, log } = resolverWith({
      inClient: false,
      documents: { [MIRRORS[1]]: { api: ['https://direct.example/'], path: 'api/v1' } },
    })
    expect(await resolvePanelBase({ ossConfigUrls: MIRRORS }, resolver)).toBe('https://direct.example/api/v1')
    expect(log).toEqual([`fetch ${MIRRORS[0]}`, `fetch ${MIRRORS[1]}`])
  })

  it('fails with the offline text, before any request, when the machine is offline', async () => {
    const { resolver, log } = resolverWith({ online: [false] })
    const error = await startupFailure({ ossConfigUrls: MIRRORS }, resolver)
    expect(error.message).toBe(TEXTS.offline)
    expect(error.network).toBe(true)
    expect(log).toEqual([])
  })

  it.each([
    ['still online', [true, true], TEXTS.unreachable],
    ['gone offline meanwhile', [true, false], TEXTS.offline],
  ])('when no source answers and the machine is %s, fails with a network error', async (_, online, text) => {
    const { resolver, log } = resolverWith({ online })
    const error = await startupFailure({ ossConfigUrls: MIRRORS }, resolver)
    expect(error.message).toBe(text)
    expect(error.network).toBe(true)
    expect(log.filter((entry) => entry.startsWith('fetch'))).toHaveLength(MIRRORS.length)
  })
})
