// How long the network page waits before it tries again by itself:
// 3 s, then doubling up to a minute.

export function retryDelaySeconds(attempt: number): number {
  return Math.min(60, 3 * 2 ** Math.max(0, Math.min(attempt, 5)))
}

// Counts the network page's attempts within this tab; a good start clears it.
export const NETWORK_RETRY_KEY = 'korvath-network-retries'
