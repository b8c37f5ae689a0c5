import { describe, expect, it } from 'vitest'
import { retryDelaySeconds } from '@/lib/retry'

describe('retryDelaySeconds', () => {
  it.each([
    [-1, 3],
    [0, 3],
    [1, 6],
    [2, 12],
    [3, 24],
    [4, 48],
    [5, 60],
    [50, 60],
  ])('attempt %i waits %i s', (attempt, seconds) => {
    expect(retryDelaySeconds(attempt)).toBe(seconds)
  })
})
