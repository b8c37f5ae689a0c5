// The client's error codes as texts for the user.

import { i18n } from '@/i18n'

const CODES: Record<string, string> = {
  ERR_SERVICE_MISSING_OR_CORRUPTED: 'errors.serviceMissing',
  ERR_SERVICE_NOT_READY: 'errors.serviceNotReady',
  ERR_SERVICE_CLIENT_NOT_INITIALIZED: 'errors.serviceClientMissing',
  ERR_CONFIG_LOAD_FAILED: 'errors.configLoadFailed',
  AUTH_REQUIRED: 'errors.authRequired',
  NO_SUBSCRIPTION: 'errors.noSubscription',
}

export function errorText(message: string | undefined, fallbackKey = 'errors.unknown'): string {
  if (!message) return i18n.global.t(fallbackKey)
  const key = CODES[message.trim()]
  return key ? i18n.global.t(key) : message
}
