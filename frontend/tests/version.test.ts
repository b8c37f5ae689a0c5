import { describe, expect, it } from 'vitest'
import { compareVersions, isNewer } from '@/lib/version'

describe('compareVersions', () => {
  it.each([
    ['3.0.4', '3.0.4', 0],
    ['3.0.4', '3.0.5', -1],
    ['3.1', '3.0.9', 1],
    ['3.10.0', '3.9.9', 1],
    ['10.0.0', '9.99.99', 1],
    ['1.2', '1.2.0', 0],
    ['1.2.0.1', '1.2', 1],
    ['v3.1.0', '3.1.0', 0],
    ['V3.2', '3.1.9', 1],
    [' 3.0.4 ', '3.0.4', 0],
    ['3.0.4-beta', '3.0.4', 0],
    ['2.0.0', '1.0.0', 1],
    ['0.9', '1', -1],
    ['', '0.0.1', -1],
  ])('%j against %j has the sign %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign)
    expect(Math.sign(compareVersions(b, a))).toBe(-sign || 0)
  })
})

describe('isNewer', () => {
  it.each([
    ['3.0.5', '3.0.4', true],
    ['3.0.10', '3.0.9', true],
    ['3.0.4', '3.0.4', false],
    ['3.0.4.0', '3.0.4', false],
    ['3.0.3', '3.0.4', false],
    ['2.9.99', '3.0.0', false],
  ])('%j is newer than %j: %s', (candidate, current, expected) => {
    expect(isNewer(candidate, current)).toBe(expected)
  })
})
