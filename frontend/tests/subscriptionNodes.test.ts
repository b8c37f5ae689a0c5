import { describe, expect, it } from 'vitest'
import { nodesFromSubscription, subscriptionUrlWithFlag } from '@/lib/subscriptionNodes'

describe('subscriptionUrlWithFlag', () => {
  it.each([
    ['https://s.example/api/v1/client/subscribe?token=abc', 'https://s.example/api/v1/client/subscribe?token=abc&flag=meta'],
    ['https://s.example/sub?flag=clash&token=abc', 'https://s.example/sub?flag=meta&token=abc'],
    ['https://s.example/sub', 'https://s.example/sub?flag=meta'],
  ])('%s → %s', (url, expected) => {
    expect(subscriptionUrlWithFlag(url)).toBe(expected)
  })

  it('rejects a link that is not a URL', () => {
    expect(() => subscriptionUrlWithFlag('not a link')).toThrow()
  })
})

describe('nodesFromSubscription', () => {
  const TYPES = ['vmess', 'vless', 'trojan', 'ss', 'shadowsocks', 'hysteria', 'tuic', 'wireguard', 'ssh', 'juicity']

  it.each(TYPES)('takes a %s proxy', (type) => {
    const text = JSON.stringify({ proxies: [{ name: `JP ${type}`, type, server: 'jp.example', port: 443 }] })
    expect(nodesFromSubscription(text)).toEqual([
      { tag: `JP ${type}`, name: `JP ${type}`, type, address: 'jp.example', port: 443, country: 'JP' },
    ])
  })

  it.each([
    ['an unlisted type', { name: 'a', type: 'http', server: 's', port: 80 }],
    ['hysteria2', { name: 'a', type: 'hysteria2', server: 's', port: 80 }],
    ['no type', { name: 'a', server: 's', port: 80 }],
    ['no name', { type: 'vmess', server: 's', port: 80 }],
    ['an empty name', { name: '', type: 'vmess', server: 's', port: 80 }],
    ['no server', { name: 'a', type: 'vmess', port: 80 }],
    ['an empty server', { name: 'a', type: 'vmess', server: '', port: 80 }],
    ['port 0', { name: 'a', type: 'vmess', server: 's', port: 0 }],
    ['a negative port', { name: 'a', type: 'vmess', server: 's', port: -443 }],
    ['a port that is no number', { name: 'a', type: 'vmess', server: 's', port: 'https' }],
    ['no port', { name: 'a', type: 'vmess', server: 's' }],
    ['a null entry', null],
  ])('leaves out a proxy with %s', (_, proxy) => {
    expect(nodesFromSubscription(JSON.stringify({ proxies: [proxy] }))).toEqual([])
  })

  it('keeps the subscription order and reads a port given as text', () => {
    const text = JSON.stringify({
      proxies: [
        { name: '香港 01', type: 'trojan', server: 'hk.example', port: '8443', password: 'p' },
        { name: 'direct', type: 'direct' },
        { name: 'us 02', type: 'ss', server: 'us.example', port: 8388, cipher: 'aes-128-gcm' },
      ],
    })
    expect(nodesFromSubscription(text)).toEqual([
      { tag: '香港 01', name: '香港 01', type: 'trojan', address: 'hk.example', port: 8443, country: '' },
      { tag: 'us 02', name: 'us 02', type: 'ss', address: 'us.example', port: 8388, country: 'US' },
    ])
  })

  it.each([['{}'], ['{"proxies": {}}'], ['null'], ['[]']])('a document %s without a proxy list gives none', (text) => {
    expect(nodesFromSubscription(text)).toEqual([])
  })

  it.each([['proxies:\n  - name: a\n'], ['dm1lc3M6Ly8=']])('an answer that is not JSON fails: %j', (text) => {
    expect(() => nodesFromSubscription(text)).toThrow(SyntaxError)
  })
})
