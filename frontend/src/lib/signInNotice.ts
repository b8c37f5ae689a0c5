// What the sign-in page says when another page sends the person there
// (after a password reset, or when signing in after sign-up did not work).

import type { LocationQuery, LocationQueryRaw } from 'vue-router'

const NOTICES = {
  'password-reset': 'account.notice.passwordReset',
  'account-created': 'account.notice.accountCreated',
} as const

export type SignInNotice = keyof typeof NOTICES

export function signInQuery(email: string, notice: SignInNotice): LocationQueryRaw {
  return { email, notice }
}

// The translation key of the notice, '' for none or an unknown one.
export function signInNoticeKey(query: LocationQuery): string {
  const notice = query.notice
  return typeof notice === 'string' && Object.hasOwn(NOTICES, notice) ? NOTICES[notice as SignInNotice] : ''
}

// The address offered by the sending page, '' for none.
export function offeredEmail(query: LocationQuery): string {
  return typeof query.email === 'string' ? query.email.trim() : ''
}
