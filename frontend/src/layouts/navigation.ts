// The sidebar's entries; each page of the main layout adds its own.

import { BookOpen, ChartColumn, CircleUser, Download, Gift, LayoutDashboard, LifeBuoy, Package, ReceiptText, Shield } from 'lucide-vue-next'
import type { Component } from 'vue'

export interface NavigationEntry {
  path: string
  labelKey: string
  icon: Component
}

export const NAVIGATION: NavigationEntry[] = [
  { path: '/dashboard', labelKey: 'dashboard.nav', icon: LayoutDashboard },
  { path: '/vpn', labelKey: 'nav.vpn', icon: Shield },
  { path: '/plan', labelKey: 'billing.nav.plans', icon: Package },
  { path: '/order', labelKey: 'billing.nav.orders', icon: ReceiptText },
  { path: '/ticket', labelKey: 'tickets.nav', icon: LifeBuoy },
  { path: '/knowledge', labelKey: 'knowledge.nav', icon: BookOpen },
  { path: '/referral', labelKey: 'referral.title', icon: Gift },
  { path: '/traffic', labelKey: 'traffic.nav', icon: ChartColumn },
  { path: '/profile', labelKey: 'profile.title', icon: CircleUser },
  { path: '/download', labelKey: 'download.nav', icon: Download },
]
