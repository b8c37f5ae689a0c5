// The account portal's pages inside the main layout. Each page's code
// loads the first time it is opened.

import type { RouteRecordRaw } from 'vue-router'
import { SUPPORT_ROUTES } from './supportRoutes'

export const PORTAL_ROUTES: RouteRecordRaw[] = [...SUPPORT_ROUTES]

// Pages of the portal a person reaches before signing in, outside the layout.
export const PUBLIC_ROUTES: RouteRecordRaw[] = []
