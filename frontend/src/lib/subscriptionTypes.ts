// The subscription link for the QR code: "auto" lets the panel choose what
// to send; the others ask for node types with the query parameter "types".

import { withQueryParameter } from './urlQuery'

export const SUBSCRIPTION_TYPES = ['auto', 'all', 'shadowsocks', 'vmess'] as const
export type SubscriptionType = (typeof SUBSCRIPTION_TYPES)[number]

const TYPES_PARAMETER: Record<SubscriptionType, string | null> = {
  auto: null,
  all: 'shadowsocks|vmess',
  shadowsocks: 'shadowsocks',
  vmess: 'vmess',
}

export function subscriptionUrlForType(url: string, type: SubscriptionType): string {
  const types = TYPES_PARAMETER[type]
  return types === null ? url : withQueryParameter(url, 'types', types)
}
