// Figures as people read them.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB']

export function formatBytes(bytes: number, digits = 2): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B'
  // Below one byte the logarithm is negative: still bytes, not unit -1.
  const exponent = Math.max(0, Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), BYTE_UNITS.length - 1))
  const value = bytes / 1024 ** exponent
  return `${exponent === 0 ? value : value.toFixed(digits)} ${BYTE_UNITS[exponent]}`
}

export function formatRate(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond, 1)}/s`
}

// 3725 s → "1:02:05", 65 s → "01:05"
export function formatDuration(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(totalSeconds))
  const h = Math.floor(seconds / 3600)
  const m = Math.floor((seconds % 3600) / 60)
  const s = seconds % 60
  const two = (n: number) => String(n).padStart(2, '0')
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`
}

// A Unix time in seconds as a local date, "2026-12-31".
export function formatDate(unixSeconds: number | null | undefined): string {
  if (!unixSeconds) return ''
  const date = new Date(unixSeconds * 1000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`
}

// A Unix time in seconds as local date and time, "2026-12-31 23:05".
export function formatDateTime(unixSeconds: number | null | undefined): string {
  if (!unixSeconds) return ''
  const date = new Date(unixSeconds * 1000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${formatDate(unixSeconds)} ${two(date.getHours())}:${two(date.getMinutes())}`
}
