// The fixture panel's scenario for the end-to-end tests: one account with
// a plan and nodes that lead to the test endpoints, one without a plan.

import { readFileSync } from 'node:fs'
import type { NodeEndpoints } from './nodeEndpoints'

// The fixture panel's living portal (plans, orders, tickets, knowledge,
// invitations; see tests/fixtures/panel/README.md), with the remote API
// list and official-apps document the client needs. A fresh copy per call.
export const DEMO = { email: 'demo@korvath.example', password: 'demo-password' }

export function portalScenario(): Record<string, unknown> {
  const file = new URL('../../../tests/fixtures/panel/scenarios/portal.json', import.meta.url)
  return JSON.parse(readFileSync(file, 'utf8'))
}

export const ANN = { email: 'ann@example.com', password: 'secret-ann' }
export const BOB = { email: 'bob@example.com', password: 'secret-bob' }

export interface TestNode {
  name: string
  port: number
  type?: string
}

export function testNodes(endpoints: NodeEndpoints): TestNode[] {
  return [
    { name: 'JP Tokyo 01', port: endpoints.answering },
    { name: 'US Seattle 02', port: endpoints.silent, type: 'trojan' },
    { name: 'DE Frankfurt 03', port: endpoints.closed, type: 'vmess' },
    { name: '香港 Backup', port: endpoints.answering },
  ]
}

function proxyLine(node: TestNode): string {
  const type = node.type ?? 'ss'
  const extra =
    type === 'ss'
      ? 'cipher: aes-128-gcm, password: p'
      : type === 'trojan'
        ? 'password: p'
        : 'uuid: 6f0c2a1e-0000-4000-8000-000000000001, alterId: 0, cipher: auto'
  return `  - {name: "${node.name}", type: ${type}, server: 127.0.0.1, port: ${node.port}, ${extra}}\n`
}

export function clashMeta(nodes: TestNode[]): string {
  const names = nodes.map((node) => `"${node.name}"`).join(', ')
  return (
    'proxies:\n' +
    nodes.map(proxyLine).join('') +
    `proxy-groups:\n  - {name: Proxy, type: select, proxies: [${names}]}\n` +
    'rules:\n  - MATCH,Proxy\n'
  )
}

export interface ScenarioOptions {
  nodes: TestNode[]
  appsVersion?: string
  overrides?: Record<string, unknown>
  settings?: Record<string, unknown>
}

export function scenario(options: ScenarioOptions): Record<string, unknown> {
  const inAYear = Math.floor(Date.now() / 1000) + 365 * 86400
  return {
    api_prefix: '/api/v1',
    settings: { app_url: '{{base_url}}', ...options.settings },
    accounts: [
      {
        ...ANN,
        subscribe: {
          plan_id: 1,
          email: ANN.email,
          expired_at: inAYear,
          transfer_enable: 107374182400,
          u: 1073741824,
          d: 4294967296,
          subscribe_url: '{{base_url}}/s/ann',
          plan: { id: 1, name: 'Standard' },
        },
        clash_meta: clashMeta(options.nodes),
      },
      {
        ...BOB,
        subscribe: { plan_id: null, email: BOB.email, expired_at: null, transfer_enable: 0, u: 0, d: 0, plan: null },
      },
    ],
    servers: options.nodes.map((node, index) => ({
      id: index + 1,
      name: node.name,
      rate: index === 1 ? 1.5 : 1,
      is_online: index !== 2,
      type: node.type ?? 'shadowsocks',
    })),
    routes: {
      'GET /oss/api.json': { json: { api: ['{{base_url}}'], path: '/api/v1' } },
      'GET /apps.json': { json: { linux: { version: options.appsVersion ?? '3.0.4', url: '{{base_url}}/download/linux' } } },
    },
    overrides: options.overrides ?? {},
  }
}
