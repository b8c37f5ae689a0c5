import { describe, expect, it } from 'vitest'
import type { TestNodePingResponse } from '@/bridge/records'
import { classifyTestResult, type TestOutcome } from '@/lib/nodeTest'

const failed = (message: string): TestNodePingResponse => ({ success: false, message })
const TIMEOUT: TestOutcome = { state: 'timeout' }
const fail = (message: string): TestOutcome => ({ state: 'fail', message })

describe('classifyTestResult', () => {
  it.each([
    [{ success: true, delay_ms: 87 }, { state: 'delay', delayMs: 87 }],
    [{ success: true, delay_ms: 0 }, { state: 'delay', delayMs: 0 }],
    [{ success: true, message: 'ok' }, fail('ok')],
    [{ success: false, delay_ms: 40, message: 'connection refused' }, fail('connection refused')],
  ])('%j gives %j for both kinds', (result, outcome) => {
    expect(classifyTestResult('tcp', result)).toEqual(outcome)
    expect(classifyTestResult('real', result)).toEqual(outcome)
  })

  // The TCP ping reports time-outs inside longer texts; the real test
  // reports exactly "timeout", and other texts containing it are failures.
  it.each([
    ['timeout', TIMEOUT, TIMEOUT],
    ['Timeout', TIMEOUT, TIMEOUT],
    ['TIMEOUT', TIMEOUT, TIMEOUT],
    ['dial tcp 1.2.3.4:443: i/o timeout', TIMEOUT, fail('dial tcp 1.2.3.4:443: i/o timeout')],
    ['Timeout awaiting response headers', TIMEOUT, fail('Timeout awaiting response headers')],
    [' timeout', TIMEOUT, fail(' timeout')],
    ['context deadline exceeded', TIMEOUT, TIMEOUT],
    ['Get "http://cp.cloudflare.com": context Deadline Exceeded', TIMEOUT, TIMEOUT],
    ['connection refused', fail('connection refused'), fail('connection refused')],
    ['time out', fail('time out'), fail('time out')],
    ['', fail(''), fail('')],
  ])('the message %j gives %j for TCP and %j for the real test', (message, tcp, real) => {
    expect(classifyTestResult('tcp', failed(message))).toEqual(tcp)
    expect(classifyTestResult('real', failed(message))).toEqual(real)
  })

  it('a failure without a message is a failure', () => {
    expect(classifyTestResult('real', { success: false })).toEqual(fail(''))
  })
})
