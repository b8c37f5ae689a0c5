// Short messages at the bottom of the window; errors stay until closed.

import { reactive } from 'vue'

export type ToastKind = 'success' | 'error' | 'info'

export interface Toast {
  id: number
  kind: ToastKind
  text: string
}

export const toasts = reactive<Toast[]>([])
let nextId = 1

export function dismissToast(id: number): void {
  const index = toasts.findIndex((toast) => toast.id === id)
  if (index >= 0) toasts.splice(index, 1)
}

export function showToast(kind: ToastKind, text: string): void {
  if (!text) return
  const existing = toasts.find((toast) => toast.text === text)
  if (existing) dismissToast(existing.id)
  const id = nextId++
  toasts.push({ id, kind, text })
  if (toasts.length > 4) toasts.shift()
  if (kind !== 'error') setTimeout(() => dismissToast(id), 3500)
}

export const notify = {
  success: (text: string) => showToast('success', text),
  error: (text: string) => showToast('error', text),
  info: (text: string) => showToast('info', text),
}
