// The panel's public settings (/guest/comm/config): captcha, sign-up rules
// and the provider's site address. Read once, shared by the pages.

import { reactive } from 'vue'
import { panel } from '@/panel'

export type CaptchaType = 'recaptcha' | 'recaptcha-v3' | 'turnstile'

export interface GuestConfig {
  tos_url?: string | null
  is_email_verify?: number
  is_invite_force?: number
  email_whitelist_suffix?: number | string[]
  is_captcha?: number
  captcha_type?: CaptchaType
  recaptcha_site_key?: string | null
  recaptcha_v3_site_key?: string | null
  turnstile_site_key?: string | null
  app_description?: string | null
  app_url?: string | null
  logo?: string | null
}

export const guest = reactive({ config: null as GuestConfig | null, error: '' })
let loading: Promise<GuestConfig | null> | null = null

export function loadGuestConfig(): Promise<GuestConfig | null> {
  loading ??= panel
    .get<GuestConfig>('/guest/comm/config')
    .then((config) => (guest.config = config ?? {}))
    .catch((error: Error) => {
      guest.error = error.message
      loading = null
      return null
    })
  return loading
}

export interface CaptchaSettings {
  type: CaptchaType
  siteKey: string
}

// The captcha the panel asks for, when it asks for one it names a key of.
export function captchaSettings(config: GuestConfig | null): CaptchaSettings | null {
  if (!config?.is_captcha) return null
  const type = config.captcha_type ?? 'recaptcha'
  const siteKey =
    type === 'turnstile'
      ? config.turnstile_site_key
      : type === 'recaptcha-v3'
        ? config.recaptcha_v3_site_key
        : config.recaptcha_site_key
  return siteKey ? { type, siteKey } : null
}
