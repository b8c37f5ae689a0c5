// Watching an order after checkout: its status is asked for again every few
// seconds until it is paid or cancelled, or the watcher is stopped (the page
// was left). A failed check is tried again at the next turn.

import { orderOutcome } from './orders'

export const ORDER_POLL_INTERVAL_MS = 2500

export interface OrderPollOptions {
  check: () => Promise<number>
  onSettled: (status: number) => void
  onStatus?: (status: number) => void
  intervalMs?: number
}

export function pollOrderStatus(options: OrderPollOptions): () => void {
  const interval = options.intervalMs ?? ORDER_POLL_INTERVAL_MS
  let stopped = false
  let timer: ReturnType<typeof setTimeout> | undefined

  async function turn() {
    timer = undefined
    let status: number | null = null
    try {
      status = Number(await options.check())
    } catch {
      status = null
    }
    if (stopped) return
    if (status !== null && Number.isFinite(status)) {
      options.onStatus?.(status)
      if (orderOutcome(status) !== 'open') {
        stopped = true
        options.onSettled(status)
        return
      }
    }
    // The next check waits for this one, so slow answers never pile up.
    timer = setTimeout(turn, interval)
  }

  timer = setTimeout(turn, interval)
  return () => {
    stopped = true
    if (timer !== undefined) clearTimeout(timer)
  }
}
