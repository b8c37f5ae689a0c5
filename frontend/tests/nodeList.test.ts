import { describe, expect, it, vi } from 'vitest'
import type { TestOutcome } from '@/lib/nodeTest'
import type { PageNode } from '@/stores/connection'
import { pageNodeOf, visibleNodes, type ListView, type NodeTest } from '@/stores/nodes'

// The node store reads favourites and the test kind from page storage.
await vi.hoisted(async () => (await import('./support/pageStorage')).installPageStorage())

function node(tag: string, name: string, type = 'vmess', country = ''): PageNode {
  return { tag, name, type, address: `${tag}.example`, port: 443, country }
}

const NODES = [
  node('hk1', 'HK 香港 01', 'vmess', 'HK'),
  node('jp1', 'JP Tokyo', 'trojan', 'JP'),
  node('us1', 'US Seattle', 'ss', 'US'),
  node('sg1', 'SG Singapore', 'vless', 'SG'),
  node('de1', 'DE Frankfurt', 'hysteria', 'DE'),
  node('tw1', '台湾 01', 'tuic', ''),
]

function tested(outcome: TestOutcome | null, running = false): NodeTest {
  return { kind: 'tcp', running, outcome, at: 1 }
}

// hk1 120 ms, jp1 40 ms, us1 timed out, sg1 failed, de1 still running
// after 300 ms, tw1 untested.
const TESTS = new Map<string, NodeTest>([
  ['hk1', tested({ state: 'delay', delayMs: 120 })],
  ['jp1', tested({ state: 'delay', delayMs: 40 })],
  ['us1', tested({ state: 'timeout' })],
  ['sg1', tested({ state: 'fail', message: 'connection refused' })],
  ['de1', tested({ state: 'delay', delayMs: 300 }, true)],
])

const VIEW: ListView = { search: '', sort: 'default', hideFailed: false, favourites: new Set() }

const tags = (nodes: PageNode[]) => nodes.map((shown) => shown.tag)

describe('visibleNodes', () => {
  it.each([
    ['', ['hk1', 'jp1', 'us1', 'sg1', 'de1', 'tw1']],
    ['tokyo', ['jp1']],
    ['  TOKYO ', ['jp1']],
    ['香港', ['hk1']],
    ['TROJAN', ['jp1']],
    ['us', ['us1']],
    ['s', ['hk1', 'us1', 'sg1', 'de1']],
    ['01', ['hk1', 'tw1']],
    ['nowhere', []],
  ])('the search %j shows %j', (search, expected) => {
    expect(tags(visibleNodes(NODES, TESTS, { ...VIEW, search }))).toEqual(expected)
  })

  it('hiding failed nodes keeps measured, running and untested ones', () => {
    expect(tags(visibleNodes(NODES, TESTS, { ...VIEW, hideFailed: true }))).toEqual(['hk1', 'jp1', 'de1', 'tw1'])
  })

  it.each([
    ['default', ['hk1', 'jp1', 'us1', 'sg1', 'de1', 'tw1']],
    ['name', ['de1', 'hk1', 'jp1', 'sg1', 'us1', 'tw1']],
    ['latency', ['jp1', 'hk1', 'de1', 'us1', 'sg1', 'tw1']],
  ] as const)('the order %s gives %j', (sort, expected) => {
    expect(tags(visibleNodes(NODES, TESTS, { ...VIEW, sort }))).toEqual(expected)
  })

  it.each([
    ['default', ['sg1', 'tw1', 'hk1', 'jp1', 'us1', 'de1']],
    ['name', ['sg1', 'tw1', 'de1', 'hk1', 'jp1', 'us1']],
    ['latency', ['sg1', 'tw1', 'jp1', 'hk1', 'de1', 'us1']],
  ] as const)('favourites come first in the order %s: %j', (sort, expected) => {
    const favourites = new Set(['tw1', 'sg1'])
    expect(tags(visibleNodes(NODES, TESTS, { ...VIEW, sort, favourites }))).toEqual(expected)
  })

  it('untested nodes keep the subscription order among themselves when sorting by latency', () => {
    expect(tags(visibleNodes(NODES, new Map(), { ...VIEW, sort: 'latency' }))).toEqual(tags(NODES))
  })

  it('combines search, hiding and pinning, and leaves the list it was given alone', () => {
    const given = [...NODES]
    const view = { search: 's', sort: 'latency', hideFailed: true, favourites: new Set(['de1']) } as const
    expect(tags(visibleNodes(given, TESTS, view))).toEqual(['de1', 'hk1'])
    expect(given).toEqual(NODES)
  })
})

describe('pageNodeOf', () => {
  it.each([
    [{ tag: 't', name: 'JP 01', type: 'vless', address: 'a', port: 1, uuid: 'secret' }, { name: 'JP 01', country: 'JP' }],
    [{ tag: 't', name: 'JP 01', type: 'vless', address: 'a', port: 1, country: 'HK' }, { name: 'JP 01', country: 'HK' }],
    [{ tag: 'US-tag', name: '', type: 'vless', address: 'a', port: 1 }, { name: 'US-tag', country: 'US' }],
  ])('%j is shown as %j without its credentials', (bridgeNode, shown) => {
    expect(pageNodeOf(bridgeNode)).toEqual({ tag: bridgeNode.tag, type: 'vless', address: 'a', port: 1, ...shown })
  })
})
