// Orders as the panel keeps them (/user/order/fetch, /user/order/detail):
// their states and kinds as texts, the list's filters, and the panel's
// refusal when another order is still open.

import type { PanelPlan } from './plans'

export interface PanelOrder {
  id?: number
  trade_no: string
  plan_id: number
  // 1 new, 2 renewal, 3 plan change, 4 traffic reset.
  type: number
  period: string
  // 0 pending, 1 processing, 2 cancelled, 3 done, 4 credited to a newer order.
  status: number
  // Cents still to pay, after the discount, balance and credit.
  total_amount: number
  handling_amount?: number | null
  discount_amount?: number | null
  surplus_amount?: number | null
  refund_amount?: number | null
  balance_amount?: number | null
  coupon_id?: number | null
  payment_id?: number | null
  paid_at?: number | null
  created_at: number
  updated_at?: number
  plan?: PanelPlan | null
  payment?: { id: number; name: string; payment?: string; icon?: string | null } | null
}

export type Tone = 'warning' | 'accent' | 'neutral' | 'success'

interface StatusView {
  labelKey: string
  tone: Tone
}

const STATUSES: Record<number, StatusView> = {
  0: { labelKey: 'billing.status.pending', tone: 'warning' },
  1: { labelKey: 'billing.status.processing', tone: 'accent' },
  2: { labelKey: 'billing.status.cancelled', tone: 'neutral' },
  3: { labelKey: 'billing.status.done', tone: 'success' },
  4: { labelKey: 'billing.status.credited', tone: 'neutral' },
}

export function orderStatusView(status: number): StatusView {
  return STATUSES[status] ?? { labelKey: 'billing.status.unknown', tone: 'neutral' }
}

const TYPES: Record<number, string> = {
  1: 'billing.types.new',
  2: 'billing.types.renewal',
  3: 'billing.types.change',
  4: 'billing.types.reset',
}

export function orderTypeKey(type: number): string {
  return TYPES[type] ?? 'billing.types.other'
}

export const ORDER_PAID = [3, 4]
export const ORDER_CANCELLED = 2

// Where an order's state leaves the customer: paid (opened or credited),
// cancelled, or still waiting (pending, or paid and being opened).
export type OrderOutcome = 'paid' | 'cancelled' | 'open'

export function orderOutcome(status: number): OrderOutcome {
  if (ORDER_PAID.includes(status)) return 'paid'
  return status === ORDER_CANCELLED ? 'cancelled' : 'open'
}

// What the customer paid, or will pay once a method is chosen: the handling
// fee counts once the order is paid.
export function orderAmount(order: Pick<PanelOrder, 'total_amount' | 'handling_amount' | 'status'>): number {
  const fee = order.status === 1 || ORDER_PAID.includes(order.status) ? Number(order.handling_amount) || 0 : 0
  return (Number(order.total_amount) || 0) + fee
}

export type OrderFilter = 'all' | '0' | '1' | '2' | '3' | '4'

export const ORDER_FILTERS: { value: OrderFilter; labelKey: string }[] = [
  { value: 'all', labelKey: 'billing.orders.all' },
  { value: '0', labelKey: 'billing.status.pending' },
  { value: '1', labelKey: 'billing.status.processing' },
  { value: '2', labelKey: 'billing.status.cancelled' },
  { value: '3', labelKey: 'billing.status.done' },
  { value: '4', labelKey: 'billing.status.credited' },
]

// The panel filters by the states 0 to 3 itself and refuses others
// (validation.in); credited orders are picked from the whole list here.
export function orderQuery(filter: OrderFilter): { status?: number } {
  return filter === 'all' || filter === '4' ? {} : { status: Number(filter) }
}

export function ordersShown(orders: PanelOrder[], filter: OrderFilter): PanelOrder[] {
  const wanted = filter === 'all' ? null : Number(filter)
  return orders
    .filter((order) => wanted === null || order.status === wanted)
    .sort((a, b) => (b.created_at ?? 0) - (a.created_at ?? 0))
}

// order/save's refusal while another order is unpaid or being opened, in
// either of the panel's languages.
export function isOpenOrderRefusal(message: string): boolean {
  return message.includes('未付款或开通中的订单') || /unpaid or pending order/i.test(message)
}

export interface OrderBreakdown {
  price: number
  discount: number
  surplus: number
  balance: number
  refund: number
  // Left to pay before the handling fee.
  due: number
  fee: number
  total: number
  // The fee is the one the panel charged, not an estimate.
  paid: boolean
}

const wholeCents = (value: number | null | undefined) => Math.round(Number(value) || 0)

// How an order's amount comes about. The panel keeps what is left after
// discount, credit from the replaced plan and balance; the price before them
// is worked back from it. A pending order's fee is that of the method chosen.
export function orderBreakdown(order: PanelOrder, pendingFee: number): OrderBreakdown {
  const paid = order.status === 1 || ORDER_PAID.includes(order.status)
  const due = wholeCents(order.total_amount)
  const discount = wholeCents(order.discount_amount)
  const surplus = wholeCents(order.surplus_amount)
  const balance = wholeCents(order.balance_amount)
  const refund = wholeCents(order.refund_amount)
  const fee = paid ? wholeCents(order.handling_amount) : pendingFee
  return { price: due + discount + surplus + balance - refund, discount, surplus, balance, refund, due, fee, total: due + fee, paid }
}
