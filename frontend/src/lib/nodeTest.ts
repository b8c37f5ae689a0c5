// What a node test's result shows: a delay, a time-out or a failure.

import type { TestNodePingResponse } from '@/bridge/records'

export type TestKind = 'tcp' | 'real'

export type TestOutcome =
  | { state: 'delay'; delayMs: number }
  | { state: 'timeout' }
  | { state: 'fail'; message: string }

export const NODE_TEST_TIMEOUT_MS = 5000

export function classifyTestResult(kind: TestKind, result: TestNodePingResponse): TestOutcome {
  if (result.success && typeof result.delay_ms === 'number') return { state: 'delay', delayMs: result.delay_ms }
  const message = (result.message ?? '').toLowerCase()
  const timedOut =
    kind === 'tcp'
      ? message.includes('timeout') || message.includes('deadline exceeded')
      : message === 'timeout' || message.includes('deadline exceeded')
  return timedOut ? { state: 'timeout' } : { state: 'fail', message: result.message ?? '' }
}
