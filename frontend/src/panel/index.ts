// The page's one panel client: through HTTPProxy inside the client, with a
// plain fetch when the page runs without it.

import { App, inClient } from '@/bridge/app'
import type { HTTPProxyRequest, HTTPProxyResponse } from '@/bridge/records'
import { currentLanguage, i18n } from '@/i18n'
import { runtime } from '@/stores/runtime'
import { session } from '@/stores/session'
import { createPanelClient } from './request'

let signedOutHandler: () => void = () => session.forget()

export function onPanelSignedOut(handler: () => void): void {
  signedOutHandler = handler
}

export async function fetchDirect(request: HTTPProxyRequest): Promise<HTTPProxyResponse> {
  try {
    const response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.body || undefined,
    })
    const headers: Record<string, string> = {}
    response.headers.forEach((value, name) => (headers[name] = value))
    return { success: true, status: response.status, headers, body: await response.text() }
  } catch (error) {
    return { success: false, status: 0, headers: null, body: '', message: String(error) }
  }
}

// Outside requests of the page: the client's HTTPProxy when it is there.
export function sendRequest(request: HTTPProxyRequest): Promise<HTTPProxyResponse> {
  return inClient() ? App.HTTPProxy(request) : fetchDirect(request)
}

export const panel = createPanelClient({
  base: () => runtime.panelBase,
  send: sendRequest,
  authorization: () => session.authorization(),
  language: () => currentLanguage(),
  onSignedOut: () => signedOutHandler(),
  texts: {
    get notReady() {
      return i18n.global.t('errors.apiNotReady')
    },
    get requestFailed() {
      return i18n.global.t('errors.requestFailed')
    },
  },
})

// A JSON document from outside the panel (remote API list, official apps).
export async function fetchJsonDocument(url: string): Promise<unknown> {
  const answer = await sendRequest({ method: 'GET', url, headers: { Accept: 'application/json' }, body: '' })
  if (!answer.success || answer.status !== 200) throw new Error(answer.message || `HTTP ${answer.status}`)
  return JSON.parse(answer.body)
}
