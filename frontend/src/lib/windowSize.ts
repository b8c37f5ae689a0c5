// The window's two sizes: compact, and large (or nearly the whole screen
// when the screen is smaller than large).

export const COMPACT_SIZE = { width: 600, height: 750 }
export const LARGE_SIZE = { width: 1200, height: 1000 }

export function largeSizeFor(screenWidth: number, screenHeight: number): { width: number; height: number } {
  if (screenWidth < LARGE_SIZE.width || screenHeight < LARGE_SIZE.height) {
    return { width: Math.floor(screenWidth * 0.9), height: Math.floor(screenHeight * 0.95) }
  }
  return { ...LARGE_SIZE }
}

// The window counts as large once it is clearly wider than compact.
export function isLarge(windowWidth: number): boolean {
  return windowWidth > COMPACT_SIZE.width + 100
}
