import { describe, expect, it } from 'vitest'
import type { TUNConfig } from '@/bridge/records'
import { splitList, withTunDefaults } from '@/lib/tunSettings'

const DEFAULTS: TUNConfig = {
  enable: false,
  stack: 'mixed',
  autoRoute: true,
  autoRedirect: false,
  autoDetectInterface: true,
  dnsHijack: ['any:53'],
  device: '',
  mtu: 1500,
  strictRoute: false,
  routeExcludeAddress: [],
}

const GIVEN: TUNConfig = {
  enable: true,
  stack: 'gvisor',
  autoRoute: false,
  autoRedirect: true,
  autoDetectInterface: false,
  dnsHijack: ['tcp://any:53', '8.8.8.8:53'],
  device: 'utun9',
  mtu: 9000,
  strictRoute: true,
  routeExcludeAddress: ['192.168.0.0/16'],
}

describe('withTunDefaults', () => {
  it.each([[undefined], [{}]])('fills every field of %j', (config) => {
    expect(withTunDefaults(config)).toEqual(DEFAULTS)
  })

  it('keeps every given value, false and true alike', () => {
    expect(withTunDefaults(GIVEN, 'Mihomo')).toEqual(GIVEN)
  })

  it.each(Object.keys(GIVEN) as (keyof TUNConfig)[])('fills only %s when it alone is missing', (field) => {
    const config: Partial<TUNConfig> = { ...GIVEN }
    delete config[field]
    expect(withTunDefaults(config)).toEqual({ ...GIVEN, [field]: DEFAULTS[field] })
  })

  it.each([
    ['system', 'system'],
    ['gvisor', 'gvisor'],
    ['mixed', 'mixed'],
    ['lwip', 'mixed'],
    ['System', 'mixed'],
    ['', 'mixed'],
  ])('the stack %j becomes %j', (stack, expected) => {
    expect(withTunDefaults({ stack }).stack).toBe(expected)
  })

  it.each([
    [0, 1500],
    [-1, 1500],
    [1400, 1400],
  ])('the MTU %i becomes %i', (mtu, expected) => {
    expect(withTunDefaults({ mtu }).mtu).toBe(expected)
  })

  it.each([
    [{}, 'Mihomo', 'Mihomo'],
    [{ device: '' }, 'Mihomo', 'Mihomo'],
    [{ device: 'tun0' }, 'Mihomo', 'tun0'],
    [{}, undefined, ''],
  ])('%j with the default device %j uses %j', (config, fallback, device) => {
    expect(withTunDefaults(config, fallback).device).toBe(device)
  })

  it('an empty DNS hijack list stays empty: only a missing one takes the default', () => {
    expect(withTunDefaults({ dnsHijack: [] }).dnsHijack).toEqual([])
    expect(withTunDefaults({}).dnsHijack).toEqual(['any:53'])
  })

  it('copies the lists, so editing the result leaves the record alone', () => {
    const record = { dnsHijack: ['any:53'], routeExcludeAddress: ['10.0.0.0/8'] }
    const settings = withTunDefaults(record)
    settings.dnsHijack.push('x')
    settings.routeExcludeAddress.push('y')
    expect(record).toEqual({ dnsHijack: ['any:53'], routeExcludeAddress: ['10.0.0.0/8'] })
  })
})

describe('splitList', () => {
  it.each([
    ['any:53', ['any:53']],
    ['any:53, tcp://any:53', ['any:53', 'tcp://any:53']],
    ['any:53，8.8.8.8:53', ['any:53', '8.8.8.8:53']],
    ['10.0.0.0/8\n 192.168.0.0/16 \n\n', ['10.0.0.0/8', '192.168.0.0/16']],
    [' , ,\n', []],
    ['', []],
  ])('%j → %j', (text, list) => {
    expect(splitList(text)).toEqual(list)
  })
})
