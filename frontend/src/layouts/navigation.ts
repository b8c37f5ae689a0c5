// The sidebar's entries; each page of the main layout adds its own.

import { BookOpen, Download, LifeBuoy, Shield } from 'lucide-vue-next'
import type { Component } from 'vue'

export interface NavigationEntry {
  path: string
  labelKey: string
  icon: Component
}

export const NAVIGATION: NavigationEntry[] = [
  { path: '/vpn', labelKey: 'nav.vpn', icon: Shield },
  { path: '/ticket', labelKey: 'tickets.nav', icon: LifeBuoy },
  { path: '/knowledge', labelKey: 'knowledge.nav', icon: BookOpen },
  { path: '/download', labelKey: 'download.nav', icon: Download },
]
