// What the account forms before signing in share (sign-up, password reset):
// the panel's guest settings, the errors by field, the captcha, and the
// checks before the e-mail code is asked for.

import { reactive } from 'vue'
import { useI18n } from 'vue-i18n'
import { formFieldTexts, type FieldTexts, type Problems, type SignUpField } from '@/lib/signUpRules'
import { useCaptcha } from '@/lib/useCaptcha'
import { useLoad } from '@/lib/useLoad'
import { guest, loadGuestConfig } from '@/stores/guestConfig'

// panelFields: the panel's names of the form's fields, for its refusals.
export function useAccountForm(panelFields: Record<string, SignUpField>) {
  const { t } = useI18n()
  const settings = useLoad(async () => {
    const config = await loadGuestConfig()
    if (!config) throw new Error(guest.error || t('account.errors.configFailed'))
    return config
  })
  const errors = reactive<FieldTexts & { captcha?: string; form?: string }>({})
  const captcha = useCaptcha()

  function clearErrors() {
    for (const key of Object.keys(errors) as (keyof typeof errors)[]) delete errors[key]
  }

  function showProblems(problems: Problems) {
    for (const [field, key] of Object.entries(problems)) if (key) errors[field as SignUpField] = t(key)
  }

  // The panel's words above the form, and under each field it names.
  function showRefusal(error: unknown) {
    Object.assign(errors, formFieldTexts(error, panelFields))
    errors.form = (error as Error).message
  }

  // The captcha's answer for the code's request, or null when the address
  // (its problem given) or the captcha keeps the form from asking.
  async function prepareCode(addressProblem: string | undefined): Promise<Record<string, string> | null> {
    delete errors.email
    delete errors.captcha
    if (addressProblem) errors.email = t(addressProblem)
    if (captcha.unanswered()) errors.captcha = t('signIn.captchaRequired')
    if (addressProblem || errors.captcha) return null
    return captcha.fields('send_email_verify')
  }

  return { settings, errors, captcha, clearErrors, showProblems, showRefusal, prepareCode }
}
