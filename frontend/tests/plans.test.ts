import { describe, expect, it } from 'vitest'
import {
  isSoldOut,
  monthlyFrom,
  periodKeyOf,
  periodsOnOffer,
  planLimits,
  planOffer,
  planPrices,
  priceOf,
  type CustomerPlan,
  type PanelPlan,
} from '@/lib/plans'

const NOW = Date.UTC(2026, 5, 1)
const LATER = NOW / 1000 + 86400
const EARLIER = NOW / 1000 - 86400

function plan(fields: Partial<PanelPlan> = {}): PanelPlan {
  return { id: 1, name: 'Standard', renew: true, capacity_limit: null, ...fields }
}

describe('planPrices', () => {
  it.each([
    ['float-cent noise', { month_price: 1998.9999999999998 }, [['month_price', 1999]]],
    ['whole cents kept', { year_price: 19999 }, [['year_price', 19999]]],
    ['periods without a price left out', { month_price: null, quarter_price: 5499, onetime_price: undefined }, [['quarter_price', 5499]]],
    ['a free period is a price', { month_price: 0 }, [['month_price', 0]]],
    ['numeric texts', { half_year_price: '21900' }, [['half_year_price', 21900]]],
    ['junk is no price', { month_price: 'n/a', year_price: -5 }, []],
    [
      "the panel's order",
      { reset_price: 999, three_year_price: 100, month_price: 1, onetime_price: 2 },
      [
        ['month_price', 1],
        ['three_year_price', 100],
        ['onetime_price', 2],
        ['reset_price', 999],
      ],
    ],
  ] as const)('%s', (_, fields, expected) => {
    const prices = planPrices(plan(fields as Partial<PanelPlan>)).map((price) => [price.period, price.cents])
    expect(prices).toEqual(expected)
  })

  it('finds one period', () => {
    expect(priceOf(plan({ month_price: 3998.9999999999995 }), 'month_price')).toBe(3999)
    expect(priceOf(plan({ month_price: 3999 }), 'year_price')).toBeNull()
  })
})

describe('periodKeyOf', () => {
  it.each([
    ['month_price', 'month_price'],
    ['monthly', 'month_price'],
    ['half_yearly', 'half_year_price'],
    ['reset_traffic', 'reset_price'],
    ['onetime', 'onetime_price'],
    ['weekly', null],
    ['', null],
    [null, null],
  ])('%j → %j', (name, key) => {
    expect(periodKeyOf(name)).toBe(key)
  })
})

describe('isSoldOut', () => {
  it.each([
    [null, false],
    [undefined, false],
    [50, false],
    ['12', false],
    [0, true],
    ['0', true],
    [-1, true],
    ['Sold out', true],
    ['已售罄', true],
  ])('capacity_limit %j → %s', (capacity, soldOut) => {
    expect(isSoldOut(plan({ capacity_limit: capacity }))).toBe(soldOut)
  })
})

describe('planOffer and periodsOnOffer', () => {
  const none: CustomerPlan = { planId: null, expiredAt: null }
  const running: CustomerPlan = { planId: 1, expiredAt: LATER }
  const runningOther: CustomerPlan = { planId: 2, expiredAt: LATER }
  const expired: CustomerPlan = { planId: 1, expiredAt: EARLIER }
  const forever: CustomerPlan = { planId: 1, expiredAt: null }
  const prices = { month_price: 1999, year_price: 19999, reset_price: 999 }

  it.each([
    ['no plan yet', plan(prices), none, 'buy', ['month_price', 'year_price']],
    ['renewing the running plan, with the traffic reset', plan(prices), running, 'renew', ['month_price', 'year_price', 'reset_price']],
    ['a plan without end can be reset too', plan(prices), forever, 'renew', ['month_price', 'year_price', 'reset_price']],
    ['renewing an expired plan, no reset', plan(prices), expired, 'renew', ['month_price', 'year_price']],
    ['another plan while one runs', plan(prices), runningOther, 'change', ['month_price', 'year_price']],
    ['another plan after the own expired', plan(prices), { planId: 2, expiredAt: EARLIER }, 'buy', ['month_price', 'year_price']],
    ['sold out for newcomers', plan({ ...prices, capacity_limit: 'Sold out' }), none, 'soldOut', []],
    ['sold out, still renewable by its users', plan({ ...prices, capacity_limit: 0 }), running, 'renew', ['month_price', 'year_price', 'reset_price']],
    ['not renewable: only the reset', plan({ ...prices, renew: false }), running, 'noRenew', ['reset_price']],
    ['not renewable and expired: nothing', plan({ ...prices, renew: 0 }), expired, 'noRenew', []],
  ] as const)('%s', (_, offered, customer, offer, periods) => {
    expect(planOffer(offered, customer, NOW)).toBe(offer)
    expect(periodsOnOffer(offered, customer, NOW).map((price) => price.period)).toEqual(periods)
  })
})

describe('monthlyFrom', () => {
  it.each([
    [{ month_price: 1999, year_price: 19999 }, 1667],
    [{ month_price: 1999 }, 1999],
    [{ quarter_price: 5499 }, 1833],
    [{ onetime_price: 9900, reset_price: 100 }, null],
    [{}, null],
  ])('%j → %j', (fields, cents) => {
    expect(monthlyFrom(plan(fields))).toBe(cents)
  })
})

describe('planLimits', () => {
  it.each([
    [{ transfer_enable: 100, speed_limit: null, device_limit: 3 }, { trafficBytes: 100 * 1024 ** 3, speedMbps: null, devices: 3 }],
    [{ transfer_enable: null, speed_limit: 100, device_limit: null }, { trafficBytes: null, speedMbps: 100, devices: null }],
    [{ transfer_enable: 0, speed_limit: 0, device_limit: 0 }, { trafficBytes: null, speedMbps: null, devices: null }],
    [{}, { trafficBytes: null, speedMbps: null, devices: null }],
  ])('%j', (fields, limits) => {
    expect(planLimits(plan(fields as Partial<PanelPlan>))).toEqual(limits)
  })
})
