// The captcha the panel asks for on the account forms, with the answer
// fields the forms send. A widget's answer is good for one request:
// after each the widget is drawn afresh (its key changes).

import { computed, ref } from 'vue'
import type CaptchaWidget from '@/components/CaptchaWidget.vue'
import { captchaSettings, guest } from '@/stores/guestConfig'

export function useCaptcha() {
  const settings = computed(() => captchaSettings(guest.config))
  const token = ref('')
  const round = ref(0)
  const widget = ref<InstanceType<typeof CaptchaWidget> | null>(null)

  // A visible widget not answered yet (reCAPTCHA v3 answers by itself).
  function unanswered(): boolean {
    return !!settings.value && settings.value.type !== 'recaptcha-v3' && !token.value
  }

  async function fields(action: string): Promise<Record<string, string>> {
    const current = settings.value
    if (!current) return {}
    if (current.type === 'turnstile') return { turnstile_token: token.value }
    if (current.type === 'recaptcha') return { recaptcha_data: token.value }
    return { recaptcha_v3_token: (await widget.value?.invisibleToken(action)) ?? '' }
  }

  function spend(): void {
    if (!settings.value || settings.value.type === 'recaptcha-v3') return
    token.value = ''
    round.value++
  }

  return { settings, token, round, widget, unanswered, fields, spend }
}

export type Captcha = ReturnType<typeof useCaptcha>
