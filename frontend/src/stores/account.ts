// The signed-in account's subscription (plan, traffic, expiry) and the
// panel's view of its servers (traffic multiplier, online state).

import { reactive } from 'vue'
import { panel } from '@/panel'

export interface Subscription {
  plan_id: number | null
  plan?: { id?: number; name?: string } | null
  expired_at: number | null
  u: number
  d: number
  transfer_enable: number
  subscribe_url?: string
  reset_day?: number | null
  email?: string
}

export interface PanelServer {
  id: number
  name: string
  rate: number
  isOnline: boolean
}

export type PlanState = 'active' | 'none' | 'expired'

export const account = reactive({
  subscription: null as Subscription | null,
  subscriptionError: '',
  servers: new Map<string, PanelServer>(),
})

export function planState(subscription: Subscription | null, now = Date.now()): PlanState {
  if (!subscription || !subscription.plan_id) return 'none'
  if (subscription.expired_at && subscription.expired_at * 1000 < now) return 'expired'
  return 'active'
}

export function trafficFigures(subscription: Subscription) {
  const used = (Number(subscription.u) || 0) + (Number(subscription.d) || 0)
  const total = Number(subscription.transfer_enable) || 0
  return { used, total, remaining: Math.max(0, total - used), share: total > 0 ? Math.min(1, used / total) : 0 }
}

export async function loadSubscription(): Promise<Subscription | null> {
  try {
    account.subscription = await panel.get<Subscription>('/user/getSubscribe')
    account.subscriptionError = ''
  } catch (error) {
    account.subscriptionError = (error as Error).message
  }
  return account.subscription
}

let serversTag = ''

interface ServerRecord {
  id?: number
  name?: string
  rate?: number | string
  is_online?: number | boolean
}

// The panel answers 304 while its list is unchanged.
export async function loadServers(): Promise<void> {
  try {
    const response = await panel.request<{ data?: ServerRecord[] } | ''>({
      method: 'GET',
      path: '/user/server/fetch',
      headers: serversTag ? { 'If-None-Match': serversTag } : {},
    })
    if (response.status === 304) return
    const records = typeof response.body === 'object' && Array.isArray(response.body?.data) ? response.body.data : []
    const servers = new Map<string, PanelServer>()
    for (const record of records) {
      if (typeof record?.name !== 'string') continue
      servers.set(record.name, {
        id: Number(record.id) || 0,
        name: record.name,
        rate: Number(record.rate) || 1,
        isOnline: record.is_online === true || record.is_online === 1,
      })
    }
    account.servers = servers
    serversTag = response.headers.ETag ?? response.headers.Etag ?? response.headers.etag ?? ''
  } catch {
    // The multiplier and online state are extras; the node list stands without them.
  }
}

export function forgetAccount(): void {
  account.subscription = null
  account.subscriptionError = ''
  account.servers = new Map()
  serversTag = ''
}
