import { describe, expect, it } from 'vitest'
import {
  amountFromCents,
  centsFromAmount,
  invitationLink,
  inviteCodesOf,
  inviteStatOf,
  pageCount,
  siteAddress,
} from '@/lib/referral'

describe('inviteStatOf', () => {
  it.each([
    [[3, 3598, 450, 15, 2500], { invited: 3, earned: 3598, pending: 450, ratePercent: 15, available: 2500 }],
    [['2', '100', null, '10', '0'], { invited: 2, earned: 100, pending: 0, ratePercent: 10, available: 0 }],
    [[1], { invited: 1, earned: 0, pending: 0, ratePercent: 0, available: 0 }],
    [null, { invited: 0, earned: 0, pending: 0, ratePercent: 0, available: 0 }],
    [{ invited: 4 }, { invited: 0, earned: 0, pending: 0, ratePercent: 0, available: 0 }],
  ])('%j → %j', (stat, figures) => {
    expect(inviteStatOf(stat)).toEqual(figures)
  })
})

describe('inviteCodesOf', () => {
  it('keeps codes with a text code, their visits and creation time', () => {
    const codes = inviteCodesOf([
      { user_id: 1, code: 'KORVATH8', pv: 12, status: false, created_at: 1735689600 },
      { code: 'NOVISITS', created_at: '1735689601' },
      { code: '' },
      { code: 42 },
      null,
    ])
    expect(codes).toEqual([
      { code: 'KORVATH8', pv: 12, created_at: 1735689600 },
      { code: 'NOVISITS', pv: 0, created_at: 1735689601 },
    ])
  })

  it.each([[null], [{}], ['KORVATH8']])('%j holds no codes', (codes) => {
    expect(inviteCodesOf(codes)).toEqual([])
  })
})

describe('siteAddress and invitationLink', () => {
  it.each([
    ['https://vpn.example.com', 'https://api.example.net/api/v1', 'https://vpn.example.com'],
    ['  https://vpn.example.com/// ', 'https://api.example.net/api/v1', 'https://vpn.example.com'],
    ['https://vpn.example.com/portal/', '', 'https://vpn.example.com/portal'],
    ['http://127.0.0.1:8080', '', 'http://127.0.0.1:8080'],
    // No usable app_url: the site the API is served from.
    [null, 'https://panel.example.com/api/v1', 'https://panel.example.com'],
    ['', 'http://127.0.0.1:34567/api/v1', 'http://127.0.0.1:34567'],
    ['vpn.example.com', 'https://panel.example.com/api/v1', 'https://panel.example.com'],
    ['javascript:alert(1)', 'https://panel.example.com/api/v1', 'https://panel.example.com'],
    [undefined, '', ''],
    [undefined, 'not a url', ''],
  ])('app_url %j with the API at %j → %j', (appUrl, base, site) => {
    expect(siteAddress(appUrl, base)).toBe(site)
  })

  it.each([
    ['https://vpn.example.com', 'KORVATH8', 'https://vpn.example.com/#/register?code=KORVATH8'],
    ['https://vpn.example.com/portal', 'a b&c', 'https://vpn.example.com/portal/#/register?code=a%20b%26c'],
    ['', 'KORVATH8', ''],
  ])('%j with code %j → %j', (site, code, link) => {
    expect(invitationLink(site, code)).toBe(link)
  })
})

describe('amounts', () => {
  it.each([
    ['10', 1000],
    ['10.5', 1050],
    ['10.50', 1050],
    ['0.29', 29],
    ['0.01', 1],
    ['10.', 1000],
    [' 25.00 ', 2500],
    ['123456789.99', 12345678999],
    ['0', null],
    ['0.00', null],
    ['-5', null],
    ['1.234', null],
    ['1,50', null],
    ['1e3', null],
    ['', null],
    ['.5', null],
    ['ten', null],
  ])('%j → %j cents', (text, cents) => {
    expect(centsFromAmount(text)).toBe(cents)
  })

  it.each([
    [2500, '25.00'],
    [1, '0.01'],
    [0, '0.00'],
    [-3, '0.00'],
  ])('%d cents fill the field as %j', (cents, text) => {
    expect(amountFromCents(cents)).toBe(text)
  })
})

describe('pageCount', () => {
  it.each([
    [0, 10, 1],
    [1, 10, 1],
    [10, 10, 1],
    [11, 10, 2],
    [25, 10, 3],
    [-4, 10, 1],
  ])('%d records, %d a page → %d pages', (total, size, pages) => {
    expect(pageCount(total, size)).toBe(pages)
  })
})
