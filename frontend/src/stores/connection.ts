// The VPN connection as the header, the VPN page and the footer show it:
// the client's status (polled every 2 s), the routing mode, the selected
// node and the live traffic rate.

import { reactive } from 'vue'
import { App } from '@/bridge/app'
import type { Status } from '@/bridge/records'
import { i18n } from '@/i18n'
import { errorText } from '@/lib/errorText'
import { announce } from '@/lib/pageEvents'
import { notify } from './toasts'

export type Mode = 'RULE' | 'GLOBAL'

// A node as the page keeps it. The node's credentials stay in the client.
export interface PageNode {
  tag: string
  name: string
  type: string
  address: string
  port: number
  country: string
}

export const SELECTED_NODE_KEY = 'vpn_selected_node'
const POLL_INTERVAL_MS = 2000

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function normaliseMode(mode: unknown): Mode | null {
  const upper = typeof mode === 'string' ? mode.toUpperCase() : ''
  return upper === 'RULE' || upper === 'GLOBAL' ? upper : null
}

function storedNode(): PageNode | null {
  try {
    const node = JSON.parse(localStorage.getItem(SELECTED_NODE_KEY) ?? 'null')
    return node && typeof node.tag === 'string' ? node : null
  } catch {
    return null
  }
}

export function pageNode(node: PageNode): PageNode {
  const { tag, name, type, address, port, country } = node
  return { tag, name, type, address, port, country }
}

export const connection = reactive({
  connected: false,
  currentNode: '',
  mode: 'RULE' as Mode,
  coreRunning: false,
  connectedSince: 0,
  // Set when the client ended the connection itself (its core died).
  disconnectReason: '',
  selected: storedNode(),
  busy: false,
  switchingMode: false,
  up: 0,
  down: 0,
})

let pollTimer: ReturnType<typeof setInterval> | null = null
let pollers = 0
let paused = false

function applyStatus(status: Status): void {
  const wasConnected = connection.connected
  connection.connected = !!status.connected
  connection.currentNode = status.current_node ?? ''
  connection.coreRunning = status.mihomo_status === 1
  const reason = connection.connected ? '' : (status.disconnect_reason ?? '')
  if (reason && reason !== connection.disconnectReason) notify.error(disconnectReasonText(reason))
  connection.disconnectReason = reason
  const mode = normaliseMode(status.mode)
  if (connection.connected && mode) connection.mode = mode
  if (connection.connected) {
    connection.connectedSince = status.connected_since || (wasConnected ? connection.connectedSince : Date.now())
  } else {
    connection.connectedSince = 0
    connection.up = 0
    connection.down = 0
  }
  if (connection.connected !== wasConnected) watchTraffic()
}

export function disconnectReasonText(reason: string): string {
  return reason === 'core_exited' ? i18n.global.t('vpn.coreExited') : reason
}

export async function refreshStatus(): Promise<void> {
  const status = await App.GetStatus()
  if (status) applyStatus(status)
}

// Each part that shows the status polls while it is mounted; one timer
// serves them all.
export function startPolling(): () => void {
  pollers++
  if (!pollTimer) {
    pollTimer = setInterval(() => {
      if (!paused) void refreshStatus()
    }, POLL_INTERVAL_MS)
  }
  void refreshStatus()
  return () => {
    pollers--
    if (pollers === 0 && pollTimer) {
      clearInterval(pollTimer)
      pollTimer = null
    }
  }
}

function pausePolling(): void {
  paused = true
}

function resumePolling(): void {
  paused = false
}

export async function initialMode(): Promise<void> {
  const config = await App.GetUserConfig()
  connection.mode = normaliseMode(config.proxy_mode) ?? 'RULE'
}

export function selectNode(node: PageNode | null): void {
  connection.selected = node ? pageNode(node) : null
  if (node) localStorage.setItem(SELECTED_NODE_KEY, JSON.stringify(connection.selected))
  else localStorage.removeItem(SELECTED_NODE_KEY)
  announce('vpn-node-selected', connection.selected)
}

async function run<T>(work: () => Promise<T>): Promise<T> {
  connection.busy = true
  try {
    return await work()
  } finally {
    connection.busy = false
  }
}

export async function connect(): Promise<boolean> {
  const node = connection.selected
  if (!node) {
    notify.error(i18n.global.t('vpn.chooseNodeFirst'))
    return false
  }
  return run(async () => {
    const result = await App.Connect({ node_tag: node.tag, mode: connection.mode })
    if (!result.success) notify.error(errorText(result.message))
    await refreshStatus()
    return result.success
  })
}

export async function disconnect(): Promise<void> {
  await run(async () => {
    const result = await App.Disconnect()
    if (!result.success) notify.error(errorText(result.message))
    await refreshStatus()
  })
}

// The running core learns a new mode by a reconnect when it cannot switch.
export async function changeMode(mode: Mode): Promise<void> {
  if (mode === connection.mode && !connection.switchingMode) return
  if (!connection.connected) {
    connection.mode = mode
    return
  }
  pausePolling()
  connection.switchingMode = true
  const previous = connection.mode
  connection.mode = mode
  try {
    const switched = await App.SwitchMode({ mode })
    if (switched.success) {
      await sleep(1000)
      await refreshStatus()
      await sleep(300)
      return
    }
    const node = connection.currentNode || connection.selected?.tag || ''
    await App.Disconnect()
    const result = await App.Connect({ node_tag: node, mode })
    if (!result.success) {
      connection.mode = previous
      notify.error(errorText(result.message))
    }
    await refreshStatus()
  } finally {
    connection.switchingMode = false
    resumePolling()
  }
}

// Picking another node while connected moves the connection to it; when
// that fails the previous node is restored.
export async function switchToNode(node: PageNode): Promise<void> {
  const previous = connection.selected
  if (!connection.connected) {
    selectNode(node)
    return
  }
  if (previous?.tag === node.tag && connection.currentNode === node.tag) return
  pausePolling()
  selectNode(node)
  try {
    await run(async () => {
      const stopped = await App.Disconnect()
      if (!stopped.success) throw new Error(errorText(stopped.message))
      await sleep(200)
      const result = await App.Connect({ node_tag: node.tag, mode: connection.mode || 'RULE' })
      if (!result.success) throw new Error(errorText(result.message))
    })
  } catch (error) {
    selectNode(previous)
    notify.error((error as Error).message)
  } finally {
    await refreshStatus()
    resumePolling()
  }
}

// The live rate while connected: the client answers once a second.
let trafficLoop: Promise<void> | null = null

function watchTraffic(): void {
  if (!connection.connected || trafficLoop) return
  trafficLoop = (async () => {
    let failures = 0
    while (connection.connected && failures < 5) {
      const rate = await App.GetTrafficRate()
      if (rate.success) {
        failures = 0
        connection.up = rate.up ?? 0
        connection.down = rate.down ?? 0
      } else {
        failures++
        await sleep(1000)
      }
    }
    trafficLoop = null
  })()
}
