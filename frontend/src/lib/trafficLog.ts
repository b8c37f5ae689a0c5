// This month's traffic log (/user/stat/getTrafficLog): one record per day
// and traffic multiplier, newest first. Upload and download are what went
// through; the plan is charged (upload + download) × multiplier.

export interface TrafficEntry {
  // The panel's day: midnight in the panel's time zone, Unix seconds.
  recordAt: number
  day: string
  upload: number
  download: number
  rate: number
  charged: number
}

export interface DayTraffic {
  day: string
  upload: number
  download: number
}

// Xboard counts days in Asia/Shanghai (UTC+8, no daylight saving); a
// record's time is that day's midnight, so it names the day there and would
// show the day before in time zones west of it.
const PANEL_UTC_OFFSET_SECONDS = 8 * 3600

export function panelDay(recordAt: number): string {
  return new Date((recordAt + PANEL_UTC_OFFSET_SECONDS) * 1000).toISOString().slice(0, 10)
}

function amount(value: unknown): number {
  const number = Number(value)
  return Number.isFinite(number) && number > 0 ? number : 0
}

export function readTrafficLog(body: unknown): TrafficEntry[] {
  if (!Array.isArray(body)) return []
  const entries: TrafficEntry[] = []
  for (const record of body) {
    if (!record || typeof record !== 'object') continue
    const fields = record as Record<string, unknown>
    const recordAt = Number(fields.record_at)
    if (!Number.isFinite(recordAt) || recordAt <= 0) continue
    const upload = amount(fields.u)
    const download = amount(fields.d)
    const rate = fields.server_rate === undefined || fields.server_rate === null ? 1 : amount(fields.server_rate)
    entries.push({ recordAt, day: panelDay(recordAt), upload, download, rate, charged: Math.round((upload + download) * rate) })
  }
  return entries.sort((a, b) => b.recordAt - a.recordAt)
}

export function trafficTotals(entries: readonly TrafficEntry[]): { upload: number; download: number; charged: number } {
  return entries.reduce(
    (totals, entry) => ({
      upload: totals.upload + entry.upload,
      download: totals.download + entry.download,
      charged: totals.charged + entry.charged,
    }),
    { upload: 0, download: 0, charged: 0 },
  )
}

// Upload and download per day, oldest first, for the chart.
export function trafficByDay(entries: readonly TrafficEntry[]): DayTraffic[] {
  const days = new Map<string, DayTraffic>()
  for (const entry of entries) {
    const day = days.get(entry.day) ?? { day: entry.day, upload: 0, download: 0 }
    day.upload += entry.upload
    day.download += entry.download
    days.set(entry.day, day)
  }
  return [...days.values()].sort((a, b) => a.day.localeCompare(b.day))
}

// A multiplier as the panel writes it: "1", "0.5", "1.25".
export function formatMultiplier(rate: number): string {
  return `${Number(rate.toFixed(2))}×`
}

const AXIS_UNITS = [
  { name: 'B', size: 1 },
  { name: 'KB', size: 1024 },
  { name: 'MB', size: 1024 ** 2 },
  { name: 'GB', size: 1024 ** 3 },
  { name: 'TB', size: 1024 ** 4 },
]

// The unit a chart's axis counts in: the largest in which its highest
// value is at least 1, so the axis reads 0, 0.5, 1, 1.5 GB.
export function axisUnit(highest: number): { name: string; size: number } {
  return [...AXIS_UNITS].reverse().find((unit) => highest >= unit.size) ?? AXIS_UNITS[0]
}
