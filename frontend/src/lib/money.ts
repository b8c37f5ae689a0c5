// Money as the panel counts it: whole cents (plan prices arrive as floats
// in cents, sometimes with binary noise such as 1998.9999999999998).

export function centsOf(value: number | string | null | undefined): number | null {
  if (value === null || value === undefined || value === '') return null
  const number = Number(value)
  return Number.isFinite(number) ? Math.round(number) : null
}

export function formatMoney(cents: number | string | null | undefined, symbol = '¥'): string {
  const whole = centsOf(cents)
  if (whole === null) return ''
  const sign = whole < 0 ? '-' : ''
  return `${sign}${symbol}${(Math.abs(whole) / 100).toFixed(2)}`
}
