// The page's routes. History stays in memory: the client's window has no
// address bar, and the page's address carries the bridge token.

import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { i18n } from '@/i18n'
import MainLayout from '@/layouts/MainLayout.vue'
import NetworkErrorPage from '@/pages/NetworkErrorPage.vue'
import SignInPage from '@/pages/SignInPage.vue'
import VpnPage from '@/pages/VpnPage.vue'
import { siteName } from '@/config/siteConfig'
import { forgetAccountData } from '@/stores/forget'
import { runtime } from '@/stores/runtime'
import { PORTAL_ROUTES, PUBLIC_ROUTES } from './portalRoutes'
import { session } from '@/stores/session'

declare module 'vue-router' {
  interface RouteMeta {
    titleKey?: string
    requiresAuth?: boolean
  }
}

// Paths where a lost sign-in does not send the user to sign in again.
export const SIGN_IN_PATHS = ['/signin', '/signup']

const routes: RouteRecordRaw[] = [
  { path: '/signin', component: SignInPage, meta: { titleKey: 'titles.signIn' } },
  { path: '/error/network', component: NetworkErrorPage, meta: { titleKey: 'titles.networkError' } },
  ...PUBLIC_ROUTES,
  {
    path: '/',
    component: MainLayout,
    children: [
      { path: '', name: 'home', redirect: () => (session.signedIn() ? '/vpn' : '/signin') },
      { path: 'vpn', component: VpnPage, meta: { titleKey: 'titles.vpn', requiresAuth: true } },
      ...PORTAL_ROUTES,
    ],
  },
  { path: '/:unknown(.*)*', redirect: '/' },
]

export const router = createRouter({ history: createMemoryHistory(), routes })

export function pageTitle(titleKey: string | undefined): string {
  const site = siteName(runtime.site)
  return titleKey ? `${i18n.global.t(titleKey)} | ${site}` : site
}

router.beforeEach((to) => {
  if (to.meta.requiresAuth && !session.signedIn()) return { path: '/signin', query: { redirect: to.fullPath } }
  return true
})

router.afterEach((to) => {
  document.title = pageTitle(to.meta.titleKey)
})

export function refreshTitle(): void {
  document.title = pageTitle(router.currentRoute.value.meta.titleKey)
}

// The panel no longer accepts the sign-in: ask for it again, then come back.
export function signOutToSignIn(): void {
  session.forget()
  forgetAccountData()
  const current = router.currentRoute.value
  if (SIGN_IN_PATHS.includes(current.path)) return
  void router.push({ path: '/signin', query: { redirect: current.fullPath } })
}
