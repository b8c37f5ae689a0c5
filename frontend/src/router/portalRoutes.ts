// The account portal's pages inside the main layout. Each page's code
// loads the first time it is opened.

import type { RouteRecordRaw } from 'vue-router'
import { SUPPORT_ROUTES } from './supportRoutes'

export const PORTAL_ROUTES: RouteRecordRaw[] = [
  ...SUPPORT_ROUTES,
  { path: 'dashboard', component: () => import('@/pages/portal/DashboardPage.vue'), meta: { titleKey: 'dashboard.title', requiresAuth: true } },
  { path: 'plan', component: () => import('@/pages/portal/PlanListPage.vue'), meta: { titleKey: 'billing.plans.title', requiresAuth: true } },
  { path: 'plan/detail', component: () => import('@/pages/portal/PlanDetailPage.vue'), meta: { titleKey: 'billing.planDetail.title', requiresAuth: true } },
  { path: 'order', component: () => import('@/pages/portal/OrderListPage.vue'), meta: { titleKey: 'billing.orders.title', requiresAuth: true } },
  { path: 'order/detail', component: () => import('@/pages/portal/OrderDetailPage.vue'), meta: { titleKey: 'billing.orderDetail.title', requiresAuth: true } },
  { path: 'traffic', component: () => import('@/pages/portal/TrafficPage.vue'), meta: { titleKey: 'traffic.title', requiresAuth: true } },
  { path: 'referral', component: () => import('@/pages/portal/ReferralPage.vue'), meta: { titleKey: 'referral.title', requiresAuth: true } },
  { path: 'profile', component: () => import('@/pages/portal/ProfilePage.vue'), meta: { titleKey: 'profile.title', requiresAuth: true } },
]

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
