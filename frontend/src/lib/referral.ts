// Invitations and commission as the panel reports them (/user/invite/fetch,
// /user/invite/details): figures in cents, links to the provider's sign-up.

export interface InviteCode {
  code: string
  pv: number
  created_at: number
}

export interface InviteStat {
  invited: number
  earned: number
  pending: number
  ratePercent: number
  available: number
}

export interface CommissionRecord {
  id: number
  order_amount: number
  trade_no: string
  get_amount: number
  created_at: number
}

export const COMMISSION_PAGE_SIZE = 10

const number = (value: unknown) => (Number.isFinite(Number(value)) ? Number(value) : 0)

// The panel's stat list: [invited users, commission earned, commission
// pending, commission rate %, commission available].
export function inviteStatOf(stat: unknown): InviteStat {
  const list = Array.isArray(stat) ? stat : []
  return {
    invited: number(list[0]),
    earned: number(list[1]),
    pending: number(list[2]),
    ratePercent: number(list[3]),
    available: number(list[4]),
  }
}

export function inviteCodesOf(codes: unknown): InviteCode[] {
  if (!Array.isArray(codes)) return []
  return codes
    .filter((entry) => entry && typeof entry.code === 'string' && entry.code)
    .map((entry) => ({ code: entry.code, pv: number(entry.pv), created_at: number(entry.created_at) }))
}

function httpAddress(text: string | null | undefined): string {
  const address = (text ?? '').trim().replace(/\/+$/, '')
  return /^https?:\/\/[^/]/i.test(address) ? address : ''
}

// The provider's site for invitation links: the panel's app_url, or, when
// the panel names none, the site the API is served from (the panel's own
// pages build the link from the address they are served from).
export function siteAddress(appUrl: string | null | undefined, panelBase: string): string {
  const named = httpAddress(appUrl)
  if (named) return named
  try {
    return httpAddress(new URL(panelBase).origin)
  } catch {
    return ''
  }
}

// The panel's sign-up page with the code filled in, as its own site links it.
export function invitationLink(site: string, code: string): string {
  return site ? `${site}/#/register?code=${encodeURIComponent(code)}` : ''
}

// An amount typed in the currency's units ("12", "12.5", "12.50") in whole
// cents; null for anything else, zero or negative included.
export function centsFromAmount(text: string): number | null {
  const match = /^(\d{1,9})(?:\.(\d{0,2}))?$/.exec(text.trim())
  if (!match) return null
  const cents = Number(match[1]) * 100 + Number((match[2] ?? '').padEnd(2, '0'))
  return cents > 0 ? cents : null
}

// Cents as the amount field shows them: 2500 → "25.00".
export function amountFromCents(cents: number): string {
  return (Math.max(0, Math.round(cents)) / 100).toFixed(2)
}

export function pageCount(total: number, pageSize = COMMISSION_PAGE_SIZE): number {
  return Math.max(1, Math.ceil(Math.max(0, total) / pageSize))
}
