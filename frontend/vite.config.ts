import { readdirSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig, type Plugin } from 'vite'

const flagFolder = fileURLToPath(new URL('./node_modules/flag-icons/flags/4x3/', import.meta.url))

// The country flags ship as files of the bundle (flags/<code>.svg), fetched
// only for the countries a node list shows.
function countryFlags(): Plugin {
  return {
    name: 'korvath-country-flags',
    generateBundle() {
      for (const file of readdirSync(flagFolder)) {
        if (!/^[a-z]{2}\.svg$/.test(file)) continue
        this.emitFile({ type: 'asset', fileName: `flags/${file}`, source: readFileSync(flagFolder + file) })
      }
    },
    configureServer(server) {
      server.middlewares.use('/flags/', (request, response, next) => {
        const file = (request.url ?? '').replace(/^\//, '')
        if (!/^[a-z]{2}\.svg$/.test(file)) return next()
        response.setHeader('Content-Type', 'image/svg+xml')
        response.end(readFileSync(flagFolder + file))
      })
    },
  }
}

export default defineConfig({
  plugins: [vue(), countryFlags()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __VUE_I18N_LEGACY_API__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
  },
  build: {
    target: 'es2020',
    // The client embeds every file; no source maps in the bundle.
    sourcemap: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 300,
  },
})
