// TUN settings as the page sends them: the client's record with the
// defaults filled in for whatever it left out.

import type { TUNConfig } from '@/bridge/records'

export const TUN_STACKS = ['system', 'gvisor', 'mixed'] as const

export function withTunDefaults(config: Partial<TUNConfig> | undefined, device = ''): TUNConfig {
  const given = config ?? {}
  const stack = TUN_STACKS.includes(given.stack as (typeof TUN_STACKS)[number]) ? given.stack! : 'mixed'
  return {
    enable: given.enable ?? false,
    stack,
    autoRoute: given.autoRoute ?? true,
    autoRedirect: given.autoRedirect ?? false,
    autoDetectInterface: given.autoDetectInterface ?? true,
    // An empty list is the user's choice of no hijack; only a missing one takes the default.
    dnsHijack: given.dnsHijack ? [...given.dnsHijack] : ['any:53'],
    device: given.device || device,
    mtu: given.mtu && given.mtu > 0 ? given.mtu : 1500,
    strictRoute: given.strictRoute ?? false,
    routeExcludeAddress: given.routeExcludeAddress ? [...given.routeExcludeAddress] : [],
  }
}

// "any:53, tcp://any:53" → ["any:53", "tcp://any:53"]
export function splitList(text: string): string[] {
  return text
    .split(/[,，\n]/)
    .map((entry) => entry.trim())
    .filter((entry) => entry !== '')
}
