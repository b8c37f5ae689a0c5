// Nodes read from the subscription link itself, for when the client cannot
// give its list: the Clash Meta answer as JSON, its usable proxies.

import type { PageNode } from '@/stores/connection'
import { countryOfName } from './country'

const NODE_TYPES = new Set([
  'vmess',
  'vless',
  'trojan',
  'ss',
  'shadowsocks',
  'hysteria',
  'tuic',
  'wireguard',
  'ssh',
  'juicity',
])

export function subscriptionUrlWithFlag(url: string): string {
  const parsed = new URL(url)
  parsed.searchParams.set('flag', 'meta')
  return parsed.toString()
}

export function nodesFromSubscription(text: string): PageNode[] {
  const document = JSON.parse(text) as { proxies?: unknown }
  if (!Array.isArray(document?.proxies)) return []
  const nodes: PageNode[] = []
  for (const proxy of document.proxies as Record<string, unknown>[]) {
    if (!proxy || typeof proxy !== 'object') continue
    const { name, server, port, type } = proxy
    if (typeof name !== 'string' || !name || typeof server !== 'string' || !server) continue
    if (typeof type !== 'string' || !NODE_TYPES.has(type)) continue
    const portNumber = Number(port)
    if (!Number.isInteger(portNumber) || portNumber <= 0) continue
    nodes.push({ tag: name, name, type, address: server, port: portNumber, country: countryOfName(name) })
  }
  return nodes
}
