import { mergeConfig, defineConfig } from 'vitest/config'
import viteConfig from './vite.config'

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['tests/**/*.test.ts'],
      environment: 'node',
      // One module graph per worker instead of one per file: loading vue and
      // vue-i18n afresh for every file cost more than the tests. A test that
      // changes a store's state therefore puts it back.
      pool: 'threads',
      isolate: false,
    },
  }),
)
