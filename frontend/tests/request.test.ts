import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import type { HTTPProxyRequest, HTTPProxyResponse } from '@/bridge/records'
import { fetchDirect, panel } from '@/panel'
import { buildUrl, createPanelClient, PanelError, type PanelTransport } from '@/panel/request'
import { runtime } from '@/stores/runtime'

// The page's own panel client reads the stored sign-in when it loads.
await vi.hoisted(async () => (await import('./support/pageStorage')).installPageStorage())

const BASE = 'https://panel.example/api/v1'
const TEXTS = { notReady: 'not ready', requestFailed: 'request failed' }

type Answer = Partial<HTTPProxyResponse>

// A transport that answers every request with `answer` and records what
// was sent and how often the sign-in was dropped.
function transportWith(answer: Answer, overrides: Partial<PanelTransport> = {}) {
  const sent: HTTPProxyRequest[] = []
  let signOuts = 0
  const transport: PanelTransport = {
    base: () => BASE,
    send: async (request) => {
      sent.push(request)
      return { success: true, status: 200, headers: {}, body: '', ...answer }
    },
    authorization: () => null,
    language: () => 'zh-CN',
    onSignedOut: () => signOuts++,
    texts: TEXTS,
    ...overrides,
  }
  return { client: createPanelClient(transport), sent, signOuts: () => signOuts }
}

function json(status: number, body: unknown): Answer {
  return { status, body: typeof body === 'string' ? body : JSON.stringify(body) }
}

async function rejection(promise: Promise<unknown>): Promise<PanelError> {
  const error = await promise.then(
    () => null,
    (reason: unknown) => reason,
  )
  expect(error).toBeInstanceOf(PanelError)
  return error as PanelError
}

describe('buildUrl', () => {
  it.each([
    ['/user/info', undefined, `${BASE}/user/info`],
    ['/user/info', {}, `${BASE}/user/info`],
    ['/user/order/fetch', { status: 0 }, `${BASE}/user/order/fetch?status=0`],
    ['/user/ticket/fetch', { id: undefined, page: null, keyword: '' }, `${BASE}/user/ticket/fetch`],
    [
      '/user/knowledge/fetch',
      { language: 'zh-CN', keyword: 'a b&c=d', id: undefined },
      `${BASE}/user/knowledge/fetch?language=zh-CN&keyword=a%20b%26c%3Dd`,
    ],
    ['/user/invite/details', { current: 2, page_size: 10, all: false }, `${BASE}/user/invite/details?current=2&page_size=10&all=false`],
  ])('%s with %j gives %s', (path, params, expected) => {
    expect(buildUrl(BASE, path, params)).toBe(expected)
  })
})

describe('panel requests', () => {
  it.each([[''], ['panel.example/api/v1'], ['ftp://panel.example'], ['/api/v1']])(
    'with the base %j nothing is sent and the not-ready text is given',
    async (base) => {
      const { client, sent } = transportWith(json(200, { status: 'success', data: 1 }), { base: () => base })
      const error = await rejection(client.get('/user/info'))
      expect(error.message).toBe(TEXTS.notReady)
      expect(sent).toEqual([])
    },
  )

  it('sends the method upper-cased, the JSON body, and headers in their order', async () => {
    const { client, sent } = transportWith(json(200, { status: 'success', data: null }), {
      authorization: () => 'Bearer abc',
      language: () => 'en-US',
    })
    await client.request({
      method: 'post',
      path: '/user/order/save',
      data: { plan_id: 3, period: 'reset_price' },
      headers: { 'X-Trace': '7', 'X-Count': 5 as unknown as string },
    })
    expect(sent).toHaveLength(1)
    const [request] = sent
    expect(request.method).toBe('POST')
    expect(request.url).toBe(`${BASE}/user/order/save`)
    expect(JSON.parse(request.body)).toEqual({ plan_id: 3, period: 'reset_price' })
    expect(Object.entries(request.headers)).toEqual([
      ['Accept', 'application/json'],
      ['Content-Type', 'application/json'],
      ['X-Trace', '7'],
      ['Authorization', 'Bearer abc'],
      ['Accept-Language', 'en-US'],
      ['Content-Language', 'en-US'],
    ])
  })

  it.each([
    ['signed out, no language', null, '', { Accept: 'application/json', 'Accept-Language': 'zh-CN', 'Content-Language': 'zh-CN' }],
    [
      'signed in',
      'Bearer xyz',
      'zh-CN',
      { Accept: 'application/json', Authorization: 'Bearer xyz', 'Accept-Language': 'zh-CN', 'Content-Language': 'zh-CN' },
    ],
  ])('a GET %s carries no body and the headers %j', async (_, authorization, language, headers) => {
    const { client, sent } = transportWith(json(200, { status: 'success', data: {} }), {
      authorization: () => authorization,
      language: () => language,
    })
    await client.get('/user/info', { id: 4 })
    expect(sent[0]).toEqual({ method: 'GET', url: `${BASE}/user/info?id=4`, headers, body: '' })
  })

  it('posts an empty object when no data is given', async () => {
    const { client, sent } = transportWith(json(200, { status: 'success', data: true }))
    await client.post('/user/order/cancel')
    expect(sent[0].body).toBe('{}')
  })

  it.each([
    ['an envelope', json(200, { status: 'success', message: 'ok', data: { email: 'a@b.example' } }), { email: 'a@b.example' }],
    ['a bare object', json(200, { data: [1, 2], total: 2 }), { data: [1, 2], total: 2 }],
    ['a bare list', json(200, [1, 2]), [1, 2]],
    ['bare text', { status: 200, body: 'pong' }, 'pong'],
    ['an envelope on an error status', json(500, { status: 'success', data: 'kept' }), 'kept'],
    ['a success envelope naming a sign-in code', json(200, { status: 'success', error: 40001, data: 'kept' }), 'kept'],
  ])('%s is handed to the page', async (_, answer, expected) => {
    const { client, signOuts } = transportWith(answer)
    expect(await client.get('/user/info')).toEqual(expected)
    expect(signOuts()).toBe(0)
  })

  it('passes a 304 without a body with its status and headers', async () => {
    const { client } = transportWith({ status: 304, body: '', headers: { ETag: '"v2"' } })
    expect(await client.request({ path: '/user/server/fetch' })).toEqual({ status: 304, headers: { ETag: '"v2"' }, body: '' })
  })

  it.each([
    ['HTTP 401', json(401, { message: 'Unauthenticated.' }), 'Unauthenticated.'],
    ['HTTP 403 without body', { status: 403, body: '' }, 'HTTP 403'],
    ['HTTP 403 with a success envelope', json(403, { status: 'success', data: {} }), 'HTTP 403'],
    ['error 40001 as number', json(200, { status: 'fail', message: '未登录', error: 40001 }), '未登录'],
    ['error 40003 as string', json(200, { status: 'fail', message: '登录已过期', error: '40003' }), '登录已过期'],
    ['error 401 in a list', json(200, { status: 'fail', error: [401, '未登录或登陆已过期'] }), '未登录或登陆已过期'],
    ['error "403" in a list', json(500, { status: 'error', error: ['403', 'Forbidden'] }), 'Forbidden'],
  ])('%s signs out and rejects', async (_, answer, message) => {
    const { client, signOuts } = transportWith(answer)
    const error = await rejection(client.get('/user/info'))
    expect(error.message).toBe(message)
    expect(error.status).toBe(answer.status)
    expect(signOuts()).toBe(1)
  })

  it.each([
    ['a message', json(200, { status: 'fail', message: '余额不足', error: 40002 }), '余额不足'],
    ['the list error text', json(200, { status: 'fail', message: '', error: [422, '邮箱格式不正确'] }), '邮箱格式不正确'],
    ['an error string', json(200, { status: 'fail', error: 'Plan sold out' }), 'Plan sold out'],
    ['nothing readable', json(500, { status: 'fail', error: [500] }), 'HTTP 500'],
    ['a bare error', json(422, { message: 'The email field is required.', errors: {} }), 'The email field is required.'],
    ['a short error text', { status: 500, body: 'upstream timed out' }, 'upstream timed out'],
    ['an HTML error page', { status: 502, body: '<html><body>Bad gateway</body></html>' }, 'HTTP 502'],
  ])('a failed answer with %s rejects with its text and keeps the sign-in', async (_, answer, message) => {
    const { client, signOuts } = transportWith(answer)
    const error = await rejection(client.get('/user/plan/fetch'))
    expect(error.message).toBe(message)
    expect(error.status).toBe(answer.status)
    expect(signOuts()).toBe(0)
  })

  it.each([
    ['its message', { success: false, status: 0, message: '请求失败: connection refused' }, '请求失败: connection refused'],
    ['the transport text', { success: false, status: 0 }, TEXTS.requestFailed],
  ])('a failed transport call rejects with %s', async (_, answer, message) => {
    const { client, signOuts } = transportWith(answer)
    const error = await rejection(client.get('/user/info'))
    expect(error.message).toBe(message)
    expect(signOuts()).toBe(0)
  })
})

describe('the page panel client over loopback', () => {
  interface Seen {
    method: string
    url: string
    headers: IncomingMessage['headers']
    body: string
  }
  const seen: Seen[] = []
  let answer = { status: 200, body: '{"status":"success","data":{"ok":true}}' }
  let server: Server
  let origin = ''

  beforeAll(async () => {
    server = createServer((request, response) => {
      let body = ''
      request.on('data', (chunk) => (body += chunk))
      request.on('end', () => {
        seen.push({ method: request.method ?? '', url: request.url ?? '', headers: request.headers, body })
        response.writeHead(answer.status, { 'Content-Type': 'application/json', ETag: '"abc"' })
        response.end(answer.body)
      })
    })
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  })

  afterAll(async () => {
    runtime.panelBase = ''
    localStorage.clear()
    await new Promise<void>((resolve) => server.close(() => resolve()))
  })

  it('refuses with the page text while the base is not resolved', async () => {
    runtime.panelBase = ''
    const error = await rejection(panel.get('/user/info'))
    expect(error.message).toBe('API 配置未加载完成，请稍后重试')
  })

  it('delivers method, query, headers and body to the panel', async () => {
    runtime.panelBase = `${origin}/api/v1`
    localStorage.setItem('auth_data', 'Bearer stored')
    const client = createPanelClient({
      base: () => runtime.panelBase,
      send: fetchDirect,
      authorization: () => localStorage.getItem('auth_data'),
      language: () => 'en-US',
      onSignedOut: () => {},
      texts: TEXTS,
    })
    answer = { status: 200, body: '{"status":"success","data":{"ok":true}}' }
    seen.length = 0
    const response = await client.request({ method: 'put', path: '/user/update', params: { a: 1, b: '' }, data: { remind_expire: 1 } })
    expect(response.body).toEqual({ status: 'success', data: { ok: true } })
    expect(response.headers.etag).toBe('"abc"')
    expect(seen).toHaveLength(1)
    expect(seen[0].method).toBe('PUT')
    expect(seen[0].url).toBe('/api/v1/user/update?a=1')
    expect(seen[0].headers.authorization).toBe('Bearer stored')
    expect(seen[0].headers['accept-language']).toBe('en-US')
    expect(seen[0].headers['content-type']).toBe('application/json')
    expect(JSON.parse(seen[0].body)).toEqual({ remind_expire: 1 })
  })

  it('signs out on a real 401 answer', async () => {
    let signOuts = 0
    const client = createPanelClient({
      base: () => `${origin}/api/v1`,
      send: fetchDirect,
      authorization: () => 'Bearer old',
      language: () => 'zh-CN',
      onSignedOut: () => signOuts++,
      texts: TEXTS,
    })
    answer = { status: 401, body: '{"message":"Unauthenticated."}' }
    const error = await rejection(client.get('/user/info'))
    expect(error.message).toBe('Unauthenticated.')
    expect(signOuts).toBe(1)
  })

  it('reports a refused connection as a failed call with status 0', async () => {
    const closed = createServer()
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve))
    const port = (closed.address() as AddressInfo).port
    await new Promise<void>((resolve) => closed.close(() => resolve()))
    const result = await fetchDirect({ method: 'GET', url: `http://127.0.0.1:${port}/`, headers: {}, body: '' })
    expect(result.success).toBe(false)
    expect(result.status).toBe(0)
    expect(result.message).toBeTruthy()
  })
})
