// The node list of the VPN page: loading (from the client, or from the
// subscription link when the client cannot), tests, favourites, search and
// order.

import { reactive, shallowRef, triggerRef } from 'vue'
import { App } from '@/bridge/app'
import type { BridgeNode } from '@/bridge/records'
import { i18n } from '@/i18n'
import { countryOfName } from '@/lib/country'
import { errorText } from '@/lib/errorText'
import { classifyTestResult, NODE_TEST_TIMEOUT_MS, type TestKind, type TestOutcome } from '@/lib/nodeTest'
import { nodesFromSubscription, subscriptionUrlWithFlag } from '@/lib/subscriptionNodes'
import { sendRequest } from '@/panel'
import { loadSubscription, account } from './account'
import type { PageNode } from './connection'
import { session } from './session'

export type SortOrder = 'default' | 'name' | 'latency'

export interface NodeTest {
  kind: TestKind
  running: boolean
  outcome: TestOutcome | null
  at: number
}

const FAVOURITES_KEY = 'favorite_nodes'
const TEST_KIND_KEY = 'node_test_kind'

function storedFavourites(): Set<string> {
  try {
    const list = JSON.parse(localStorage.getItem(FAVOURITES_KEY) ?? '[]')
    return new Set(Array.isArray(list) ? list.filter((tag) => typeof tag === 'string') : [])
  } catch {
    return new Set()
  }
}

export const nodeList = reactive({
  nodes: [] as PageNode[],
  loading: false,
  loaded: false,
  error: '',
  errorCode: '',
  search: '',
  sort: 'default' as SortOrder,
  hideFailed: false,
  testKind: (localStorage.getItem(TEST_KIND_KEY) === 'real' ? 'real' : 'tcp') as TestKind,
  favourites: storedFavourites(),
  testing: 0,
})

// Test results change many times a second while all nodes are tested; they
// live outside the deep-reactive state and are published once a frame.
export const nodeTests = shallowRef(new Map<string, NodeTest>())
let publishScheduled = false

function publishTests(): void {
  if (publishScheduled) return
  publishScheduled = true
  requestAnimationFrame(() => {
    publishScheduled = false
    triggerRef(nodeTests)
  })
}

export function pageNodeOf(node: BridgeNode): PageNode {
  return {
    tag: node.tag,
    // "JP" + " Tokyo" comes as "JP  Tokyo"; shown and searched with one space.
    name: (node.name || node.tag).replace(/\s+/g, ' ').trim(),
    type: node.type,
    address: node.address,
    port: node.port,
    country: node.country || countryOfName(node.name || node.tag),
  }
}

export type NodeLoadOutcome = 'ok' | 'no-subscription' | 'signed-out' | 'failed'

async function nodesFromSubscriptionLink(): Promise<PageNode[]> {
  const subscription = account.subscription ?? (await loadSubscription())
  if (!subscription?.subscribe_url) throw new Error(i18n.global.t('vpn.noSubscriptionLink'))
  const answer = await sendRequest({
    method: 'GET',
    url: subscriptionUrlWithFlag(subscription.subscribe_url),
    headers: {},
    body: '',
  })
  if (!answer.success) throw new Error(answer.message || i18n.global.t('errors.requestFailed'))
  if (answer.status !== 200) throw new Error(`HTTP ${answer.status}`)
  return nodesFromSubscription(answer.body)
}

export async function loadNodes(forceRefresh = false): Promise<NodeLoadOutcome> {
  nodeList.loading = true
  nodeList.error = ''
  nodeList.errorCode = ''
  try {
    const result = await App.GetNodes({ token: session.authorization() ?? undefined, force_refresh: forceRefresh })
    if (result.success) {
      nodeList.nodes = (result.data?.nodes ?? []).map(pageNodeOf)
      return 'ok'
    }
    if (result.error_code === 'NO_SUBSCRIPTION' || result.error_code === 'AUTH_REQUIRED') {
      nodeList.errorCode = result.error_code
      nodeList.error = errorText(result.error_code)
      nodeList.nodes = []
      return result.error_code === 'NO_SUBSCRIPTION' ? 'no-subscription' : 'signed-out'
    }
    try {
      nodeList.nodes = await nodesFromSubscriptionLink()
      return 'ok'
    } catch (error) {
      nodeList.error = `${errorText(result.message)} (${(error as Error).message})`
      return 'failed'
    }
  } finally {
    nodeList.loading = false
    nodeList.loaded = true
  }
}

export function setTestKind(kind: TestKind): void {
  nodeList.testKind = kind
  localStorage.setItem(TEST_KIND_KEY, kind)
}

export function toggleFavourite(tag: string): void {
  const favourites = new Set(nodeList.favourites)
  if (favourites.has(tag)) favourites.delete(tag)
  else favourites.add(tag)
  nodeList.favourites = favourites
  localStorage.setItem(FAVOURITES_KEY, JSON.stringify([...favourites]))
}

export async function testNode(node: PageNode, kind = nodeList.testKind): Promise<void> {
  const tests = nodeTests.value
  const previous = tests.get(node.tag)
  tests.set(node.tag, { kind, running: true, outcome: previous?.outcome ?? null, at: previous?.at ?? 0 })
  nodeList.testing++
  publishTests()
  const request = { tag: node.tag, address: node.address, port: node.port, timeout_ms: NODE_TEST_TIMEOUT_MS }
  try {
    const result = kind === 'tcp' ? await App.TestNodeTCPing(request) : await App.TestNodeRealConnect(request)
    tests.set(node.tag, { kind, running: false, outcome: classifyTestResult(kind, result), at: Date.now() })
  } finally {
    nodeList.testing--
    publishTests()
  }
}

// Tests start a few hundred a task: starting thousands in one task would
// hold the page for longer than a frame may take.
const TESTS_STARTED_PER_TASK = 250

// The first batch starts at once, each further one in a task of its own.
function batchStarts(first: boolean): Promise<void> {
  return first ? Promise.resolve() : new Promise((resolve) => setTimeout(resolve))
}

export async function testAllNodes(kind = nodeList.testKind): Promise<void> {
  const nodes = nodeList.nodes
  const batches: Promise<unknown>[] = []
  for (let start = 0; start < nodes.length; start += TESTS_STARTED_PER_TASK) {
    const batch = nodes.slice(start, start + TESTS_STARTED_PER_TASK)
    batches.push(batchStarts(start === 0).then(() => Promise.all(batch.map((node) => testNode(node, kind)))))
  }
  await Promise.all(batches)
}

// Lower is better: delays first, then time-outs, failures, untested.
function latencyRank(test: NodeTest | undefined): number {
  const outcome = test?.outcome
  if (!outcome) return Number.MAX_SAFE_INTEGER
  if (outcome.state === 'delay') return outcome.delayMs
  return outcome.state === 'timeout' ? Number.MAX_SAFE_INTEGER - 2 : Number.MAX_SAFE_INTEGER - 1
}

export interface ListView {
  search: string
  sort: SortOrder
  hideFailed: boolean
  favourites: ReadonlySet<string>
}

export function visibleNodes(nodes: readonly PageNode[], tests: ReadonlyMap<string, NodeTest>, view: ListView) {
  const needle = view.search.trim().toLowerCase()
  const shown = nodes.filter((node) => {
    if (needle && !`${node.name} ${node.type} ${node.country}`.toLowerCase().includes(needle)) return false
    if (!view.hideFailed) return true
    const state = tests.get(node.tag)?.outcome?.state
    return state !== 'timeout' && state !== 'fail'
  })
  const order = new Map(nodes.map((node, index) => [node.tag, index]))
  const compare = (a: PageNode, b: PageNode): number => {
    const pinned = Number(view.favourites.has(b.tag)) - Number(view.favourites.has(a.tag))
    if (pinned !== 0) return pinned
    if (view.sort === 'name') return a.name.localeCompare(b.name)
    if (view.sort === 'latency') {
      const difference = latencyRank(tests.get(a.tag)) - latencyRank(tests.get(b.tag))
      if (difference !== 0) return difference
    }
    return order.get(a.tag)! - order.get(b.tag)!
  }
  return shown.sort(compare)
}

export function forgetNodes(): void {
  nodeList.nodes = []
  nodeList.loaded = false
  nodeTests.value = new Map()
}
