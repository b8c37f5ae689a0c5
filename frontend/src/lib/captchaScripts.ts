// The captcha providers' scripts, loaded once when a form needs them.

import type { CaptchaType } from '@/stores/guestConfig'

interface Widgets {
  render: (element: HTMLElement, options: Record<string, unknown>) => unknown
  reset?: (id?: unknown) => void
}

interface Recaptcha extends Widgets {
  ready: (callback: () => void) => void
  execute: (siteKey: string, options: { action: string }) => Promise<string>
}

declare global {
  interface Window {
    grecaptcha?: Recaptcha
    turnstile?: Widgets
  }
}

export function captchaScriptUrl(type: CaptchaType, siteKey: string): string {
  if (type === 'turnstile') return 'https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit'
  if (type === 'recaptcha-v3') return `https://www.google.com/recaptcha/api.js?render=${encodeURIComponent(siteKey)}`
  return 'https://www.google.com/recaptcha/api.js?render=explicit'
}

const loads = new Map<string, Promise<void>>()

export function loadCaptchaScript(url: string, limitMs = 15000): Promise<void> {
  let load = loads.get(url)
  if (!load) {
    load = new Promise<void>((resolve, reject) => {
      const script = document.createElement('script')
      script.src = url
      script.async = true
      const timer = setTimeout(() => reject(new Error('timeout')), limitMs)
      script.onload = () => {
        clearTimeout(timer)
        resolve()
      }
      script.onerror = () => {
        clearTimeout(timer)
        reject(new Error('load failed'))
      }
      document.head.appendChild(script)
    })
    load.catch(() => loads.delete(url))
    loads.set(url, load)
  }
  return load
}

export function recaptchaReady(): Promise<Recaptcha> {
  return new Promise((resolve, reject) => {
    const recaptcha = window.grecaptcha
    if (!recaptcha) return reject(new Error('reCAPTCHA missing'))
    recaptcha.ready(() => resolve(recaptcha))
  })
}
