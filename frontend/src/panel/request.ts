// Every request to the panel goes through here: through the client's
// HTTPProxy inside the client (the page itself sends nothing out), with the
// sign-in's authorization and the page's language, and with the panel's
// answer envelope unwrapped.

import type { HTTPProxyRequest, HTTPProxyResponse } from '@/bridge/records'

export type Query = Record<string, string | number | boolean | null | undefined>

export interface PanelCall {
  method?: string
  path: string
  params?: Query
  data?: unknown
  headers?: Record<string, string>
}

export interface PanelResponse<T = unknown> {
  status: number
  headers: Record<string, string>
  body: T
}

export interface PanelTransport {
  base: () => string
  send: (request: HTTPProxyRequest) => Promise<HTTPProxyResponse>
  authorization: () => string | null
  language: () => string
  // The panel no longer accepts the sign-in: forget it and ask again.
  onSignedOut: () => void
  texts: { notReady: string; requestFailed: string }
}

export class PanelError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body: unknown = null,
  ) {
    super(message)
  }
}

// Codes in a failed envelope's "error" that mean the sign-in is gone.
const SIGNED_OUT_CODES = new Set(['40001', '40003', '401', '403'])

export function buildUrl(base: string, path: string, params?: Query): string {
  const query = Object.entries(params ?? {})
    .filter(([, value]) => value !== undefined && value !== null && value !== '')
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`)
    .join('&')
  return base + path + (query ? `?${query}` : '')
}

function decode(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

interface Envelope {
  status: unknown
  message?: unknown
  error?: unknown
}

function isEnvelope(body: unknown): body is Envelope {
  return !!body && typeof body === 'object' && !Array.isArray(body) && 'status' in body
}

function errorCodes(error: unknown): string[] {
  if (Array.isArray(error)) return error.map((part) => String(part))
  if (error === null || error === undefined) return []
  return [String(error)]
}

export function meansSignedOut(status: number, body: unknown): boolean {
  if (status === 401 || status === 403) return true
  if (!isEnvelope(body) || body.status === 'success') return false
  return errorCodes(body.error).some((code) => SIGNED_OUT_CODES.has(code))
}

// The text a failed answer carries: the envelope's message, the second
// element of an error list, an error text, or Laravel's message.
export function failureMessage(body: unknown, fallback: string): string {
  if (body && typeof body === 'object') {
    const { message, error } = body as { message?: unknown; error?: unknown }
    if (typeof message === 'string' && message) return message
    if (Array.isArray(error) && typeof error[1] === 'string') return error[1]
    if (typeof error === 'string' && error) return error
  }
  if (typeof body === 'string' && body && body.length < 200 && !body.trimStart().startsWith('<')) return body
  return fallback
}

export function createPanelClient(transport: PanelTransport) {
  async function request<T = unknown>(call: PanelCall): Promise<PanelResponse<T>> {
    const url = buildUrl(transport.base(), call.path, call.params)
    if (!/^https?:\/\//i.test(url)) throw new PanelError(transport.texts.notReady, 0)
    const headers: Record<string, string> = { Accept: 'application/json' }
    const hasBody = call.data !== undefined && call.data !== null
    if (hasBody) headers['Content-Type'] = 'application/json'
    for (const [name, value] of Object.entries(call.headers ?? {})) {
      if (typeof value === 'string') headers[name] = value
    }
    const authorization = transport.authorization()
    if (authorization) headers.Authorization = authorization
    headers['Accept-Language'] = transport.language() || 'zh-CN'
    // The panel picks the language of its messages from this one.
    headers['Content-Language'] = headers['Accept-Language']

    const answer = await transport.send({
      method: (call.method ?? 'GET').toUpperCase(),
      url,
      headers,
      body: hasBody ? JSON.stringify(call.data) : '',
    })
    if (!answer.success) throw new PanelError(answer.message || transport.texts.requestFailed, answer.status ?? 0)

    const body = decode(answer.body ?? '')
    if (meansSignedOut(answer.status, body)) {
      transport.onSignedOut()
      throw new PanelError(failureMessage(body, `HTTP ${answer.status}`), answer.status, body)
    }
    const failed = isEnvelope(body) ? body.status !== 'success' : answer.status >= 400
    if (failed) throw new PanelError(failureMessage(body, `HTTP ${answer.status}`), answer.status, body)
    return { status: answer.status, headers: answer.headers ?? {}, body: body as T }
  }

  // The answer's "data" for enveloped endpoints; the whole body otherwise.
  async function data<T = unknown>(call: PanelCall): Promise<T> {
    const { body } = await request<unknown>(call)
    return (isEnvelope(body) ? (body as { data?: unknown }).data : body) as T
  }

  return {
    request,
    data,
    get: <T = unknown>(path: string, params?: Query) => data<T>({ method: 'GET', path, params }),
    post: <T = unknown>(path: string, payload?: unknown) => data<T>({ method: 'POST', path, data: payload ?? {} }),
  }
}

export type PanelClient = ReturnType<typeof createPanelClient>
