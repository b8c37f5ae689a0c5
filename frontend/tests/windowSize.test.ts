import { describe, expect, it } from 'vitest'
import { COMPACT_SIZE, isLarge, largeSizeFor } from '@/lib/windowSize'

describe('largeSizeFor', () => {
  it.each([
    [1920, 1080, { width: 1200, height: 1000 }],
    [1200, 1000, { width: 1200, height: 1000 }],
    [1366, 768, { width: 1229, height: 729 }],
    [1024, 1280, { width: 921, height: 1216 }],
    [1199, 1000, { width: 1079, height: 950 }],
  ])('a %i by %i screen gives %j', (width, height, size) => {
    expect(largeSizeFor(width, height)).toEqual(size)
  })
})

describe('isLarge', () => {
  it.each([
    [COMPACT_SIZE.width, false],
    [COMPACT_SIZE.width + 100, false],
    [COMPACT_SIZE.width + 101, true],
    [1200, true],
  ])('a window %i wide is large: %s', (width, large) => {
    expect(isLarge(width)).toBe(large)
  })

  it('the compact size is 600 by 750', () => {
    expect(COMPACT_SIZE).toEqual({ width: 600, height: 750 })
  })
})
