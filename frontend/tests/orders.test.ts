import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkoutStep, CheckoutAnswerError } from '@/lib/checkout'
import { couponDiscount, handlingFee, methodFee, percentText, totalWithFee, type PaymentMethod } from '@/lib/orderMoney'
import { pollOrderStatus } from '@/lib/orderPolling'
import {
  isOpenOrderRefusal,
  orderAmount,
  orderBreakdown,
  orderOutcome,
  orderQuery,
  ordersShown,
  orderStatusView,
  orderTypeKey,
  type OrderFilter,
  type PanelOrder,
} from '@/lib/orders'

describe('couponDiscount', () => {
  it.each([
    ['cents off', { type: 1, value: 500 }, 1999, 500],
    ['cents off, never below nothing', { type: 1, value: 5000 }, 1999, 1999],
    ['percent off, rounded', { type: 2, value: 10 }, 1999, 200],
    ['percent off in texts', { type: '2', value: '15' }, 5499, 825],
    ['a whole percentage', { type: 2, value: 100 }, 9900, 9900],
    ['nothing off a free period', { type: 2, value: 10 }, 0, 0],
    ['a broken value', { type: 1, value: 'x' }, 1999, 0],
  ])('%s', (_, coupon, price, discount) => {
    expect(couponDiscount(coupon, price)).toBe(discount)
  })
})

describe('handling fees', () => {
  const method = (fixed: PaymentMethod['handling_fee_fixed'], percent: PaymentMethod['handling_fee_percent']): PaymentMethod => ({
    id: 1,
    name: 'm',
    handling_fee_fixed: fixed,
    handling_fee_percent: percent,
  })

  it.each([
    ['no fee', method(null, null), 1999, 0, null],
    ['percent as the panel sends it', method(null, '0.60'), 1999, 12, { fixedCents: 0, percent: 0.6 }],
    ['percent rounds half up', method(null, '0.50'), 100, 1, { fixedCents: 0, percent: 0.5 }],
    ['fixed cents', method(100, null), 1999, 100, { fixedCents: 100, percent: 0 }],
    ['both', method(100, '2.00'), 10000, 300, { fixedCents: 100, percent: 2 }],
    ['zero texts', method(0, '0.00'), 1999, 0, null],
    ['nothing to pay, no fee', method(100, '2.00'), 0, 0, { fixedCents: 100, percent: 2 }],
    ['a fee that is not a number', method(null, 'abc'), 1999, 0, null],
  ])('%s', (_, payment, total, fee, described) => {
    expect(handlingFee(total, payment)).toBe(fee)
    expect(totalWithFee(total, payment)).toBe(total + fee)
    expect(methodFee(payment)).toEqual(described)
  })

  it('adds nothing without a method', () => {
    expect(totalWithFee(1999, null)).toBe(1999)
  })

  it.each([
    [0.6, '0.6'],
    [2, '2'],
    [1.25, '1.25'],
    [0.125, '0.13'],
  ])('percent %d reads %s', (percent, text) => {
    expect(percentText(percent)).toBe(text)
  })
})

describe('order states and kinds', () => {
  it.each([
    [0, 'billing.status.pending', 'warning', 'open'],
    [1, 'billing.status.processing', 'accent', 'open'],
    [2, 'billing.status.cancelled', 'neutral', 'cancelled'],
    [3, 'billing.status.done', 'success', 'paid'],
    [4, 'billing.status.credited', 'neutral', 'paid'],
    [9, 'billing.status.unknown', 'neutral', 'open'],
  ])('status %d', (status, labelKey, tone, outcome) => {
    expect(orderStatusView(status)).toEqual({ labelKey, tone })
    expect(orderOutcome(status)).toBe(outcome)
  })

  it.each([
    [1, 'billing.types.new'],
    [2, 'billing.types.renewal'],
    [3, 'billing.types.change'],
    [4, 'billing.types.reset'],
    [7, 'billing.types.other'],
  ])('type %d', (type, key) => {
    expect(orderTypeKey(type)).toBe(key)
  })

  it.each([
    ['pending: what is due, the fee comes with the method', { status: 0, total_amount: 1499, handling_amount: 9 }, 1499],
    ['done: with the fee paid', { status: 3, total_amount: 19999, handling_amount: 120 }, 20119],
    ['processing counts the fee', { status: 1, total_amount: 1000, handling_amount: 6 }, 1006],
    ['cancelled: what it was', { status: 2, total_amount: 3999, handling_amount: null }, 3999],
    ['credited without a fee', { status: 4, total_amount: 500 }, 500],
  ])('orderAmount, %s', (_, order, amount) => {
    expect(orderAmount(order)).toBe(amount)
  })
})

describe('orderBreakdown', () => {
  const base = { trade_no: 't', plan_id: 1, type: 1, period: 'month_price', created_at: 0 }
  it.each([
    [
      'a coupon and balance on a pending order, with the chosen method\'s fee',
      { status: 0, total_amount: 999, discount_amount: 500, balance_amount: 500, handling_amount: 77 },
      6,
      { price: 1999, discount: 500, surplus: 0, balance: 500, refund: 0, due: 999, fee: 6, total: 1005, paid: false },
    ],
    [
      'a paid order: the fee the panel charged',
      { status: 3, total_amount: 19999, handling_amount: 120 },
      999,
      { price: 19999, discount: 0, surplus: 0, balance: 0, refund: 0, due: 19999, fee: 120, total: 20119, paid: true },
    ],
    [
      'a plan change with credit from the old plan',
      { status: 0, total_amount: 2000, surplus_amount: 1999.6 },
      0,
      { price: 4000, discount: 0, surplus: 2000, balance: 0, refund: 0, due: 2000, fee: 0, total: 2000, paid: false },
    ],
    [
      'credit beyond the price goes back to the balance',
      { status: 3, total_amount: 0, surplus_amount: 5000, refund_amount: 1001 },
      0,
      { price: 3999, discount: 0, surplus: 5000, balance: 0, refund: 1001, due: 0, fee: 0, total: 0, paid: true },
    ],
    [
      'a free order paid by balance alone',
      { status: 0, total_amount: 0, balance_amount: 1499, discount_amount: 500 },
      0,
      { price: 1999, discount: 500, surplus: 0, balance: 1499, refund: 0, due: 0, fee: 0, total: 0, paid: false },
    ],
  ])('%s', (_, fields, pendingFee, breakdown) => {
    expect(orderBreakdown({ ...base, ...fields } as PanelOrder, pendingFee)).toEqual(breakdown)
  })
})

describe('order list filters', () => {
  const order = (trade_no: string, status: number, created_at: number) =>
    ({ trade_no, status, created_at, plan_id: 1, type: 1, period: 'month_price', total_amount: 0 }) as PanelOrder
  const orders = [order('a', 3, 100), order('b', 0, 300), order('c', 4, 200), order('d', 2, 50)]

  it.each([
    ['all', {}, ['b', 'c', 'a', 'd']],
    ['0', { status: 0 }, ['b']],
    ['1', { status: 1 }, []],
    ['2', { status: 2 }, ['d']],
    ['3', { status: 3 }, ['a']],
    // The panel refuses status 4: the whole list is asked for and picked here.
    ['4', {}, ['c']],
  ] as [OrderFilter, object, string[]][])('%s', (filter, query, shown) => {
    expect(orderQuery(filter)).toEqual(query)
    expect(ordersShown(orders, filter).map((item) => item.trade_no)).toEqual(shown)
  })
})

describe('isOpenOrderRefusal', () => {
  it.each([
    ['您有未付款或开通中的订单，请稍后再试或将其取消', true],
    ['You have an unpaid or pending order, please try again later or cancel it', true],
    ['当前商品已售罄', false],
    ['Invalid coupon', false],
  ])('%s → %s', (message, refused) => {
    expect(isOpenOrderRefusal(message)).toBe(refused)
  })
})

describe('checkoutStep', () => {
  it.each([
    ['free or already paid', { type: -1, data: true }, { kind: 'done' }],
    ['a QR code', { type: 0, data: 'https://qr.alipay.com/abc' }, { kind: 'qr', content: 'https://qr.alipay.com/abc' }],
    ['a QR code of another scheme', { type: 0, data: ' wxp://f2f0abc ' }, { kind: 'qr', content: 'wxp://f2f0abc' }],
    ['a payment page', { type: 1, data: 'https://pay.example/checkout?id=1' }, { kind: 'url', url: 'https://pay.example/checkout?id=1' }],
    ['type as text', { type: '1', data: 'http://127.0.0.1:8080/pay' }, { kind: 'url', url: 'http://127.0.0.1:8080/pay' }],
  ])('%s', (_, answer, step) => {
    expect(checkoutStep(answer)).toEqual(step)
  })

  it.each([
    ['a page that is no web address', { type: 1, data: 'javascript:alert(1)' }],
    ['an empty QR code', { type: 0, data: '' }],
    ['an unknown type', { type: 2, data: 'x' }],
    ['no answer', null],
    ['an envelope instead', { status: 'success', data: { type: 0 } }],
  ])('refuses %s', (_, answer) => {
    expect(() => checkoutStep(answer)).toThrow(CheckoutAnswerError)
  })
})

describe('pollOrderStatus', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  // Each answer is a status, or 'fail' for a check that failed.
  async function run(answers: (number | 'fail')[], turns: number) {
    const queue = [...answers]
    const check = vi.fn(async () => {
      const next = queue.shift() ?? 0
      if (next === 'fail') throw new Error('offline')
      return next
    })
    const settled: number[] = []
    const seen: number[] = []
    const stop = pollOrderStatus({ check, intervalMs: 2000, onSettled: (s) => settled.push(s), onStatus: (s) => seen.push(s) })
    for (let turn = 0; turn < turns; turn++) await vi.advanceTimersByTimeAsync(2000)
    return { checks: check.mock.calls.length, settled, seen, stop }
  }

  it.each([
    ['paid at the third check', [0, 0, 3], 6, 3, [3], [0, 0, 3]],
    ['paid and being opened, then opened', [0, 1, 3], 6, 3, [3], [0, 1, 3]],
    ['credited', [4], 6, 1, [4], [4]],
    ['cancelled elsewhere', [0, 2], 6, 2, [2], [0, 2]],
    ['a failed check is tried again', ['fail', 'fail', 3], 6, 3, [3], [3]],
    ['still waiting', [0, 0, 0, 0], 4, 4, [], [0, 0, 0, 0]],
  ] as const)('%s', async (_, answers, turns, checks, settled, seen) => {
    const result = await run([...answers], turns)
    expect(result.checks).toBe(checks)
    expect(result.settled).toEqual(settled)
    expect(result.seen).toEqual(seen)
    result.stop()
  })

  it('checks nothing more once stopped', async () => {
    const result = await run([0, 0, 0, 0, 0], 2)
    result.stop()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(result.checks).toBe(2)
  })

  it('lets an answer that arrives after stopping pass unseen', async () => {
    let answer: (status: number) => void = () => {}
    const onSettled = vi.fn()
    const stop = pollOrderStatus({ check: () => new Promise<number>((resolve) => (answer = resolve)), intervalMs: 1000, onSettled })
    await vi.advanceTimersByTimeAsync(1000)
    stop()
    answer(3)
    await vi.advanceTimersByTimeAsync(5000)
    expect(onSettled).not.toHaveBeenCalled()
  })
})
