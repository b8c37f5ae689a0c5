// Runs a task again and again: the next run starts `intervalMs` after the
// last one ended, so two never overlap, and none runs while the window is
// hidden. usePolling ties it to the component that asks.

import { onBeforeUnmount } from 'vue'

export function startPolling(task: () => Promise<unknown>, intervalMs: number): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null
  let stopped = false

  async function run() {
    timer = null
    if (typeof document === 'undefined' || document.visibilityState !== 'hidden') {
      await task().catch(() => {})
    }
    if (!stopped) timer = setTimeout(run, intervalMs)
  }

  timer = setTimeout(run, intervalMs)
  return () => {
    stopped = true
    if (timer) clearTimeout(timer)
    timer = null
  }
}

export function usePolling(task: () => Promise<unknown>, intervalMs: number): () => void {
  const stop = startPolling(task, intervalMs)
  onBeforeUnmount(stop)
  return stop
}
