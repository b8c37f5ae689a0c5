// Plans as the panel sends them (/user/plan/fetch): a price field per
// period (legacy names, float cents or null), limits, and whether the
// signed-in customer may buy, renew or top up each one.

import { centsOf } from './money'

export const PERIOD_KEYS = [
  'month_price',
  'quarter_price',
  'half_year_price',
  'year_price',
  'two_year_price',
  'three_year_price',
  'onetime_price',
  'reset_price',
] as const

export type PeriodKey = (typeof PERIOD_KEYS)[number]

export const PERIOD_LABEL_KEYS: Record<PeriodKey, string> = {
  month_price: 'billing.periods.month',
  quarter_price: 'billing.periods.quarter',
  half_year_price: 'billing.periods.halfYear',
  year_price: 'billing.periods.year',
  two_year_price: 'billing.periods.twoYears',
  three_year_price: 'billing.periods.threeYears',
  onetime_price: 'billing.periods.onetime',
  reset_price: 'billing.periods.reset',
}

// Orders coming back inside order/detail's surplus list use the stored names.
const STORED_PERIODS: Record<string, PeriodKey> = {
  monthly: 'month_price',
  quarterly: 'quarter_price',
  half_yearly: 'half_year_price',
  yearly: 'year_price',
  two_yearly: 'two_year_price',
  three_yearly: 'three_year_price',
  onetime: 'onetime_price',
  reset_traffic: 'reset_price',
}

export function periodKeyOf(name: string | null | undefined): PeriodKey | null {
  if (!name) return null
  if ((PERIOD_KEYS as readonly string[]).includes(name)) return name as PeriodKey
  return STORED_PERIODS[name] ?? null
}

export function periodLabelKey(name: string | null | undefined): string | null {
  const key = periodKeyOf(name)
  return key ? PERIOD_LABEL_KEYS[key] : null
}

export type PanelPlan = {
  id: number
  name: string
  tags?: string[] | null
  content?: string | null
  transfer_enable?: number | null
  speed_limit?: number | null
  device_limit?: number | null
  capacity_limit?: number | string | null
  show?: boolean | number
  sell?: boolean | number
  renew?: boolean | number
  reset_traffic_method?: number | null
} & Partial<Record<PeriodKey, number | string | null>>

export interface PeriodPrice {
  period: PeriodKey
  cents: number
}

// The periods that have a price, in the panel's order; prices in whole cents.
export function planPrices(plan: PanelPlan): PeriodPrice[] {
  const prices: PeriodPrice[] = []
  for (const period of PERIOD_KEYS) {
    const cents = centsOf(plan[period])
    if (cents !== null && cents >= 0) prices.push({ period, cents })
  }
  return prices
}

export function priceOf(plan: PanelPlan, period: PeriodKey): number | null {
  return planPrices(plan).find((price) => price.period === period)?.cents ?? null
}

// The panel sends "Sold out" (in its language) once a capacity is used up;
// older panels send the remaining number.
export function isSoldOut(plan: PanelPlan): boolean {
  const limit = plan.capacity_limit
  if (limit === null || limit === undefined || limit === '') return false
  const number = Number(limit)
  return Number.isFinite(number) ? number <= 0 : true
}

export interface CustomerPlan {
  planId: number | null
  // Unix seconds; null for a plan without an end.
  expiredAt: number | null
}

export function hasRunningPlan(customer: CustomerPlan, nowMs = Date.now()): boolean {
  return !!customer.planId && (customer.expiredAt === null || customer.expiredAt * 1000 > nowMs)
}

// What the customer may do with a plan: buy it, renew their own, or nothing.
export type PlanOffer = 'buy' | 'change' | 'renew' | 'noRenew' | 'soldOut'

export function planOffer(plan: PanelPlan, customer: CustomerPlan, nowMs = Date.now()): PlanOffer {
  if (customer.planId === plan.id) return plan.renew === false || plan.renew === 0 ? 'noRenew' : 'renew'
  if (isSoldOut(plan)) return 'soldOut'
  return hasRunningPlan(customer, nowMs) ? 'change' : 'buy'
}

// The periods offered on the plan's page: the traffic reset only for the
// plan the customer is running; nothing else on a plan they cannot renew
// or that is sold out.
export function periodsOnOffer(plan: PanelPlan, customer: CustomerPlan, nowMs = Date.now()): PeriodPrice[] {
  const offer = planOffer(plan, customer, nowMs)
  const running = customer.planId === plan.id && hasRunningPlan(customer, nowMs)
  return planPrices(plan).filter((price) => {
    if (price.period === 'reset_price') return running
    return offer !== 'soldOut' && offer !== 'noRenew'
  })
}

// The cheapest price per month among the periodic ones, for the plan list.
export function monthlyFrom(plan: PanelPlan): number | null {
  const months: Partial<Record<PeriodKey, number>> = {
    month_price: 1,
    quarter_price: 3,
    half_year_price: 6,
    year_price: 12,
    two_year_price: 24,
    three_year_price: 36,
  }
  const perMonth = planPrices(plan)
    .filter((price) => months[price.period])
    .map((price) => Math.round(price.cents / months[price.period]!))
  return perMonth.length ? Math.min(...perMonth) : null
}

const GIGABYTE = 1024 ** 3

// Limits as the plan states them: traffic in GB, speed in Mbps, devices; null
// is no limit.
export interface PlanLimits {
  trafficBytes: number | null
  speedMbps: number | null
  devices: number | null
}

function limit(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null
  const number = Number(value)
  return Number.isFinite(number) && number > 0 ? number : null
}

export function planLimits(plan: PanelPlan): PlanLimits {
  const traffic = limit(plan.transfer_enable)
  return {
    trafficBytes: traffic === null ? null : traffic * GIGABYTE,
    speedMbps: limit(plan.speed_limit),
    devices: limit(plan.device_limit),
  }
}

export const RESET_METHOD_KEYS: Record<number, string> = {
  0: 'billing.resetMethods.firstDayOfMonth',
  1: 'billing.resetMethods.monthly',
  2: 'billing.resetMethods.never',
  3: 'billing.resetMethods.firstDayOfYear',
  4: 'billing.resetMethods.yearly',
}
