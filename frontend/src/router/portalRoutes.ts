// The account portal's pages inside the main layout. Each page's code
// loads the first time it is opened.

import type { RouteRecordRaw } from 'vue-router'
import { SUPPORT_ROUTES } from './supportRoutes'

export const PORTAL_ROUTES: RouteRecordRaw[] = [...SUPPORT_ROUTES]

// Pages of the portal a person reaches before signing in, outside the layout.
export const PUBLIC_ROUTES: RouteRecordRaw[] = [
  { path: '/signup', component: () => import('@/pages/portal/SignUpPage.vue'), meta: { titleKey: 'account.signUpTitle' } },
  { path: '/reset-password', component: () => import('@/pages/portal/ResetPasswordPage.vue'), meta: { titleKey: 'account.resetTitle' } },
  // No sign-in needed: the frame is the main layout when signed in.
  {
    path: '/download',
    component: () => import('@/pages/portal/DownloadFrame.vue'),
    children: [{ path: '', component: () => import('@/pages/portal/DownloadPage.vue'), meta: { titleKey: 'download.title' } }],
  },
]
