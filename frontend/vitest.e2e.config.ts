import { defineConfig } from 'vitest/config'

// The page against the real client, fixture panel and stand-in core, one
// file at a time: every connect takes the core's fixed ports.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    pool: 'forks',
    poolOptions: { forks: { singleFork: true } },
    testTimeout: 90_000,
    hookTimeout: 60_000,
    reporters: ['default'],
    expect: { poll: { timeout: 15_000, interval: 100 } },
  },
})
