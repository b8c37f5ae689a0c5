import { describe, expect, it } from 'vitest'
import { axisUnit, formatMultiplier, panelDay, readTrafficLog, trafficByDay, trafficTotals } from '@/lib/trafficLog'

const MB = 1024 ** 2
// Midnight of 2026-06-03 and 2026-06-04 in Shanghai (16:00 UTC the day before).
const JUNE_3 = Date.UTC(2026, 5, 2, 16) / 1000
const JUNE_4 = JUNE_3 + 86400

describe('panelDay', () => {
  it.each([
    [JUNE_3, '2026-06-03'],
    [JUNE_4, '2026-06-04'],
    [JUNE_4 + 86399, '2026-06-04'],
    [Date.UTC(2026, 0, 31, 16) / 1000, '2026-02-01'],
  ])('%i is %s', (recordAt, day) => {
    expect(panelDay(recordAt)).toBe(day)
  })
})

describe('readTrafficLog', () => {
  it('reads the panel’s records, newest first, with what the plan is charged', () => {
    const entries = readTrafficLog([
      { u: 10 * MB, d: 30 * MB, record_at: JUNE_3, server_rate: '1.00', user_id: 1 },
      { u: 1 * MB, d: 3 * MB, record_at: JUNE_4, server_rate: '0.50', user_id: 1 },
      { u: 2 * MB, d: 2 * MB, record_at: JUNE_4, server_rate: '1.50', user_id: 1 },
    ])
    expect(entries.map((entry) => [entry.day, entry.upload, entry.download, entry.rate, entry.charged])).toEqual([
      ['2026-06-04', 1 * MB, 3 * MB, 0.5, 2 * MB],
      ['2026-06-04', 2 * MB, 2 * MB, 1.5, 6 * MB],
      ['2026-06-03', 10 * MB, 30 * MB, 1, 40 * MB],
    ])
  })

  it.each([
    ['not a list', { data: [] }, 0],
    ['rows without a time', [{ u: 1, d: 1 }, null, 'x'], 0],
    ['texts and missing figures', [{ u: '100', record_at: JUNE_3, server_rate: null }], 1],
  ])('%s', (_, body, count) => {
    expect(readTrafficLog(body)).toHaveLength(count)
  })

  it('a missing multiplier counts as 1, bad figures as 0', () => {
    const [entry] = readTrafficLog([{ u: '100', d: 'lots', record_at: JUNE_3 }])
    expect(entry).toMatchObject({ upload: 100, download: 0, rate: 1, charged: 100 })
  })
})

describe('totals and days', () => {
  const entries = readTrafficLog([
    { u: 1 * MB, d: 3 * MB, record_at: JUNE_4, server_rate: '2' },
    { u: 2 * MB, d: 2 * MB, record_at: JUNE_4, server_rate: '1' },
    { u: 10 * MB, d: 30 * MB, record_at: JUNE_3, server_rate: '1' },
  ])

  it('sums the month', () => {
    expect(trafficTotals(entries)).toEqual({ upload: 13 * MB, download: 35 * MB, charged: 52 * MB })
    expect(trafficTotals([])).toEqual({ upload: 0, download: 0, charged: 0 })
  })

  it('groups the days oldest first', () => {
    expect(trafficByDay(entries)).toEqual([
      { day: '2026-06-03', upload: 10 * MB, download: 30 * MB },
      { day: '2026-06-04', upload: 3 * MB, download: 5 * MB },
    ])
  })
})

describe('formatMultiplier', () => {
  it.each([
    [1, '1×'],
    [0.5, '0.5×'],
    [1.25, '1.25×'],
    [0.333, '0.33×'],
  ])('%s', (rate, text) => {
    expect(formatMultiplier(rate)).toBe(text)
  })
})

describe('axisUnit', () => {
  it.each([
    [0, 'B'],
    [1023, 'B'],
    [1024, 'KB'],
    [900 * MB, 'MB'],
    [2 * 1024 * MB, 'GB'],
    [5 * 1024 ** 5, 'TB'],
  ])('%i bytes: %s', (highest, unit) => {
    expect(axisUnit(highest).name).toBe(unit)
  })
})
