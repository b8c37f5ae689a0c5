// What an order costs: a coupon's discount before the order is placed, and
// the payment method's handling fee at checkout, computed as the panel does
// so the page shows what will be charged.

import { centsOf } from './money'

export interface Coupon {
  id?: number
  code?: string
  name?: string
  // 1: an amount in cents off; 2: a percentage off.
  type: number | string
  value: number | string
}

export function couponDiscount(coupon: Coupon, priceCents: number): number {
  const value = Number(coupon.value)
  if (!Number.isFinite(value) || value <= 0 || priceCents <= 0) return 0
  const discount = Number(coupon.type) === 2 ? priceCents * (value / 100) : value
  return Math.min(priceCents, Math.round(discount))
}

export interface PaymentMethod {
  id: number
  name: string
  payment?: string
  icon?: string | null
  // Cents.
  handling_fee_fixed?: number | string | null
  // Percent as a decimal text ("0.60").
  handling_fee_percent?: number | string | null
}

function feeNumber(value: number | string | null | undefined): number {
  const number = Number(value ?? 0)
  return Number.isFinite(number) ? number : 0
}

// round(total × percent / 100 + fixed); nothing when the method has no fee
// or there is nothing to pay.
export function handlingFee(totalCents: number, method: PaymentMethod): number {
  if (totalCents <= 0) return 0
  const fixed = feeNumber(method.handling_fee_fixed)
  const percent = feeNumber(method.handling_fee_percent)
  if (fixed === 0 && percent === 0) return 0
  return Math.round(totalCents * (percent / 100) + fixed)
}

export function totalWithFee(totalCents: number, method: PaymentMethod | null): number {
  return totalCents + (method ? handlingFee(totalCents, method) : 0)
}

export interface MethodFee {
  fixedCents: number
  percent: number
}

export function methodFee(method: PaymentMethod): MethodFee | null {
  const fixedCents = centsOf(method.handling_fee_fixed) ?? 0
  const percent = feeNumber(method.handling_fee_percent)
  return fixedCents === 0 && percent === 0 ? null : { fixedCents, percent }
}

// The text of a percentage without trailing zeros: "0.60" → "0.6".
export function percentText(percent: number): string {
  return String(Number(percent.toFixed(2)))
}
