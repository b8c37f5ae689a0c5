// The account settings page's rules: the password form, the panel's
// reminder flags, and binding Telegram through the panel's bot.

// The panel refuses new passwords shorter than this.
export const MIN_NEW_PASSWORD_LENGTH = 8

export interface PasswordForm {
  oldPassword: string
  newPassword: string
  confirmation: string
}

export type PasswordProblems = Partial<Record<keyof PasswordForm, string>>

// Translation keys of what is wrong with the form, by field.
export function passwordProblems(form: PasswordForm): PasswordProblems {
  const problems: PasswordProblems = {}
  if (!form.oldPassword) problems.oldPassword = 'profile.password.oldMissing'
  if (form.newPassword.length < MIN_NEW_PASSWORD_LENGTH) problems.newPassword = 'profile.password.tooShort'
  else if (form.newPassword === form.oldPassword) problems.newPassword = 'profile.password.unchanged'
  if (form.confirmation !== form.newPassword) problems.confirmation = 'profile.password.mismatch'
  return problems
}

// The panel sends the reminder switches as booleans, older ones as 0 or 1.
export function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === '1'
}

export function telegramBotLink(username: string | null | undefined): string {
  const name = (username ?? '').trim().replace(/^@/, '')
  return /^\w+$/.test(name) ? `https://t.me/${name}` : ''
}

// What the customer sends the panel's bot to bind the account: the bot
// finds the account by the subscription link's token.
export function telegramBindCommand(subscribeUrl: string | null | undefined): string {
  const url = (subscribeUrl ?? '').trim()
  return url ? `/bind ${url}` : ''
}
