// Support tickets and the knowledge base. Each group's pages are children
// of one path, so the sidebar marks the group on every page of it.

import type { RouteRecordRaw } from 'vue-router'

export const SUPPORT_ROUTES: RouteRecordRaw[] = [
  {
    path: 'ticket',
    meta: { requiresAuth: true },
    children: [
      {
        path: '',
        component: () => import('@/pages/portal/TicketListPage.vue'),
        meta: { titleKey: 'tickets.title', requiresAuth: true },
      },
      {
        path: 'create',
        component: () => import('@/pages/portal/TicketCreatePage.vue'),
        meta: { titleKey: 'tickets.create.title', requiresAuth: true },
      },
      {
        path: 'detail',
        component: () => import('@/pages/portal/TicketDetailPage.vue'),
        meta: { titleKey: 'tickets.title', requiresAuth: true },
      },
    ],
  },
  {
    path: 'knowledge',
    meta: { requiresAuth: true },
    children: [
      {
        path: '',
        component: () => import('@/pages/portal/KnowledgePage.vue'),
        meta: { titleKey: 'knowledge.title', requiresAuth: true },
      },
      {
        path: 'detail',
        component: () => import('@/pages/portal/KnowledgeArticlePage.vue'),
        meta: { titleKey: 'knowledge.title', requiresAuth: true },
      },
    ],
  },
]
