import { describe, expect, it, vi } from 'vitest'
import { planState, trafficFigures, type Subscription } from '@/stores/account'

// The account store's panel client reads the stored sign-in when it loads.
await vi.hoisted(async () => (await import('./support/pageStorage')).installPageStorage())

const NOW = Date.UTC(2026, 5, 1)
const GB = 1024 ** 3

function subscription(fields: Partial<Subscription>): Subscription {
  return { plan_id: 1, expired_at: null, u: 0, d: 0, transfer_enable: 0, ...fields }
}

describe('planState', () => {
  it.each([
    ['no subscription', null, 'none'],
    ['no plan', subscription({ plan_id: null }), 'none'],
    ['plan 0', subscription({ plan_id: 0 }), 'none'],
    ['no expiry', subscription({ expired_at: null }), 'active'],
    ['an expiry ahead', subscription({ expired_at: NOW / 1000 + 60 }), 'active'],
    ['an expiry passed', subscription({ expired_at: NOW / 1000 - 60 }), 'expired'],
    ['no plan and an expiry passed', subscription({ plan_id: null, expired_at: NOW / 1000 - 60 }), 'none'],
  ])('%s is %s', (_, given, state) => {
    expect(planState(given, NOW)).toBe(state)
  })
})

describe('trafficFigures', () => {
  it.each([
    [{ u: 1 * GB, d: 3 * GB, transfer_enable: 100 * GB }, { used: 4 * GB, total: 100 * GB, remaining: 96 * GB, share: 0.04 }],
    [{ u: 60 * GB, d: 60 * GB, transfer_enable: 100 * GB }, { used: 120 * GB, total: 100 * GB, remaining: 0, share: 1 }],
    [{ u: 5, d: 5, transfer_enable: 0 }, { used: 10, total: 0, remaining: 0, share: 0 }],
    [{ u: '1024', d: '1024', transfer_enable: '4096' }, { used: 2048, total: 4096, remaining: 2048, share: 0.5 }],
    [{ u: null, d: undefined, transfer_enable: null }, { used: 0, total: 0, remaining: 0, share: 0 }],
  ])('%j gives %j', (fields, figures) => {
    expect(trafficFigures(subscription(fields as unknown as Partial<Subscription>))).toEqual(figures)
  })
})
