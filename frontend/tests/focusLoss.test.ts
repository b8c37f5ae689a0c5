import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { focusLostWithin } from '@/lib/focusLoss'

class FakeWindow extends EventTarget {
  focused = true
  hasFocus = () => this.focused
}

describe('focusLostWithin', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    ['the window keeps focus', () => {}, false],
    ['the window blurs and comes back', (window: FakeWindow) => window.dispatchEvent(new Event('blur')), true],
    ['the window has no focus at the end', (window: FakeWindow) => (window.focused = false), true],
  ])('%s', async (_, during, lost) => {
    const window = new FakeWindow()
    const outcome = focusLostWithin(window, 1500)
    await vi.advanceTimersByTimeAsync(500)
    during(window)
    await vi.advanceTimersByTimeAsync(999)
    let settled = false
    void outcome.then(() => (settled = true))
    await Promise.resolve()
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toBe(lost)
  })

  it('a blur after the time does not count', async () => {
    const window = new FakeWindow()
    const outcome = focusLostWithin(window, 1500)
    await vi.advanceTimersByTimeAsync(1500)
    window.dispatchEvent(new Event('blur'))
    expect(await outcome).toBe(false)
  })
})
