import { createApp } from 'vue'
import App from './App.vue'
import FatalError from './components/FatalError.vue'
import { i18n } from './i18n'
import { NETWORK_RETRY_KEY } from './lib/retry'
import { onPanelSignedOut } from './panel'
import { router, signOutToSignIn } from './router'
import { startUp } from './startup'
import './styles/base.css'
import './styles/controls.css'

async function main() {
  let networkError: string | undefined
  try {
    networkError = (await startUp()).networkError
  } catch (error) {
    createApp(FatalError, { message: (error as Error).message || String(error) }).use(i18n).mount('#app')
    return
  }
  onPanelSignedOut(signOutToSignIn)
  if (networkError) await router.push({ path: '/error/network', query: { reason: networkError } })
  else {
    sessionStorage.removeItem(NETWORK_RETRY_KEY)
    await router.push('/')
  }
  createApp(App, { networkError }).use(i18n).use(router).mount('#app')
}

void main()
