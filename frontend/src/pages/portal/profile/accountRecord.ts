// The panel's user record (/user/info) as the account page reads it.

export interface AccountRecord {
  email?: string
  balance?: number
  commission_balance?: number
  plan_id?: number | null
  expired_at?: number | null
  created_at?: number | null
  last_login_at?: number | null
  remind_expire?: boolean | number
  remind_traffic?: boolean | number
  telegram_id?: number | null
  [key: string]: unknown
}
