import { describe, expect, it } from 'vitest'
import { formatBytes, formatDate, formatDuration, formatRate } from '@/lib/format'

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [0.5, '0.5 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1024 ** 2 * 10.25, '10.25 MB'],
    [1024 ** 3 * 100, '100.00 GB'],
    [1024 ** 4 * 2, '2.00 TB'],
    [1024 ** 6 * 3, '3072.00 PB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text)
  })

  it('takes the number of digits', () => {
    expect(formatBytes(1024 ** 3 * 1.234, 1)).toBe('1.2 GB')
  })
})

describe('formatRate', () => {
  it.each([
    [0, '0 B/s'],
    [0.4, '0.4 B/s'],
    [512, '512 B/s'],
    [1024 * 1.25, '1.3 KB/s'],
    [1024 ** 2 * 12, '12.0 MB/s'],
  ])('%d bytes per second → %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text)
  })
})

describe('formatDuration', () => {
  it.each([
    [0, '00:00'],
    [-3, '00:00'],
    [59.9, '00:59'],
    [65, '01:05'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [100 * 3600 + 1, '100:00:01'],
  ])('%d s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text)
  })
})

describe('formatDate', () => {
  it.each([
    [new Date(2026, 11, 31, 12).getTime() / 1000, '2026-12-31'],
    [new Date(2027, 0, 2, 0, 0, 1).getTime() / 1000, '2027-01-02'],
    [0, ''],
    [null, ''],
    [undefined, ''],
  ])('%j → %j', (seconds, text) => {
    expect(formatDate(seconds)).toBe(text)
  })
})
