// The link that hands the subscription to another proxy app: the app's
// prefix, then the subscription link with the app's flag, encoded the way
// the app expects.

import type { ImportMethod, ProxyApp } from './proxyApps'
import { withQueryParameter } from './urlQuery'

function base64OfText(text: string): string {
  let binary = ''
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte)
  return btoa(binary)
}

export function encodeForImport(url: string, method: ImportMethod): string {
  switch (method) {
    case 'urlencode':
      return encodeURIComponent(url)
    case 'base64_encode':
      return base64OfText(url)
    case 'none':
      return url
  }
}

export function importLink(app: Pick<ProxyApp, 'linkPrefix' | 'method' | 'flag'>, subscriptionUrl: string): string {
  const flagged = app.flag ? withQueryParameter(subscriptionUrl, 'flag', app.flag) : subscriptionUrl
  return app.linkPrefix + encodeForImport(flagged, app.method)
}
