import { describe, expect, it } from 'vitest'
import { encodeForImport, importLink } from '@/lib/importLink'
import { subscriptionUrlForType } from '@/lib/subscriptionTypes'
import { withQueryParameter } from '@/lib/urlQuery'

const SUBSCRIPTION = 'https://panel.example/api/v1/client/subscribe?token=abc123'

describe('withQueryParameter', () => {
  it.each([
    ['adds a query', 'https://p.example/s/tok', 'flag', 'meta', 'https://p.example/s/tok?flag=meta'],
    ['adds to a query', SUBSCRIPTION, 'flag', 'meta', `${SUBSCRIPTION}&flag=meta`],
    ['replaces the value', 'https://p.example/s?flag=old&token=t', 'flag', 'new', 'https://p.example/s?token=t&flag=new'],
    ['replaces every copy', 'https://p.example/s?flag=a&flag=b', 'flag', 'c', 'https://p.example/s?flag=c'],
    ['removes it', 'https://p.example/s?token=t&flag=a', 'flag', null, 'https://p.example/s?token=t'],
    ['removes the last one', 'https://p.example/s?flag=a', 'flag', null, 'https://p.example/s'],
    ['keeps the fragment last', 'https://p.example/s?token=t#name', 'flag', 'meta', 'https://p.example/s?token=t&flag=meta#name'],
    ['keeps others as written', 'https://p.example/s?a=%2F+x&b', 'flag', 'meta', 'https://p.example/s?a=%2F+x&b&flag=meta'],
    ['encodes the value', 'https://p.example/s', 'types', 'shadowsocks|vmess', 'https://p.example/s?types=shadowsocks%7Cvmess'],
    ['matches an encoded name', 'https://p.example/s?fl%61g=x', 'flag', 'y', 'https://p.example/s?flag=y'],
  ])('%s', (_, url, name, value, expected) => {
    expect(withQueryParameter(url, name, value)).toBe(expected)
  })
})

describe('subscriptionUrlForType', () => {
  it.each([
    ['auto', SUBSCRIPTION],
    ['all', `${SUBSCRIPTION}&types=shadowsocks%7Cvmess`],
    ['shadowsocks', `${SUBSCRIPTION}&types=shadowsocks`],
    ['vmess', `${SUBSCRIPTION}&types=vmess`],
  ] as const)('%s', (type, expected) => {
    expect(subscriptionUrlForType(SUBSCRIPTION, type)).toBe(expected)
  })

  it('the chosen types decode to the panel’s words', () => {
    const url = new URL(subscriptionUrlForType(SUBSCRIPTION, 'all'))
    expect(url.searchParams.get('types')).toBe('shadowsocks|vmess')
    expect(url.searchParams.get('token')).toBe('abc123')
  })
})

describe('importLink', () => {
  const flagged = `${SUBSCRIPTION}&flag=meta`

  it.each([
    ['urlencode', 'clash://install-config?url=', 'meta', `clash://install-config?url=${encodeURIComponent(flagged)}`],
    ['base64_encode', 'sr://add/sub?url=', 'meta', `sr://add/sub?url=${Buffer.from(flagged).toString('base64')}`],
    ['none', 'app://import?url=', 'meta', `app://import?url=${flagged}`],
    ['urlencode', 'app://import?url=', '', `app://import?url=${encodeURIComponent(SUBSCRIPTION)}`],
  ] as const)('%s with flag "%s"', (method, linkPrefix, flag, expected) => {
    expect(importLink({ linkPrefix, method, flag: flag || '' }, SUBSCRIPTION)).toBe(expected)
  })

  it('a flag already in the link is replaced by the app’s', () => {
    const link = importLink({ linkPrefix: 'x://i?url=', method: 'none', flag: 'sing-box' }, 'https://p.example/s?flag=meta')
    expect(link).toBe('x://i?url=https://p.example/s?flag=sing-box')
  })

  it.each([
    ['a plain link', 'https://p.example/s?token=a+b/c'],
    ['a link with non-ASCII text', 'https://例子.example/订阅?name=东京'],
  ])('base64 of %s decodes back to the flagged link', (_, url) => {
    const encoded = encodeForImport(url, 'base64_encode')
    expect(encoded).toMatch(/^[A-Za-z0-9+/]+=*$/)
    expect(Buffer.from(encoded, 'base64').toString('utf8')).toBe(url)
  })
})
