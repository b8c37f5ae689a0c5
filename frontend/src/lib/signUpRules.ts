// What the panel's guest settings ask of a new account, and the checks of
// the sign-up and reset forms before anything is sent.

import type { GuestConfig } from '@/stores/guestConfig'
import { fieldErrors } from './fieldErrors'
import { isEmail } from './validation'

// The panel's own minimum for new passwords.
export const NEW_PASSWORD_LENGTH = 8

// The e-mail domains the panel accepts, or null when any will do. The panel
// answers 0 or a list; a comma-separated text is taken as a list too.
export function whitelistDomains(config: GuestConfig | null): string[] | null {
  const setting: unknown = config?.email_whitelist_suffix
  const listed: unknown[] = Array.isArray(setting) ? setting : typeof setting === 'string' ? setting.split(',') : []
  const domains = listed
    .filter((domain): domain is string => typeof domain === 'string')
    .map((domain) => domain.trim().replace(/^@/, ''))
    .filter(Boolean)
  return domains.length ? [...new Set(domains)] : null
}

// The address typed whole, or its name part with a picked domain.
export function composeAddress(typed: string, domain: string | null): string {
  return domain === null ? typed.trim() : `${typed.trim()}@${domain}`
}

// A whole address typed into the name part, split when its domain is one
// of the list; null otherwise.
export function splitAddress(typed: string, domains: string[] | null): { name: string; domain: string } | null {
  if (!domains) return null
  const at = typed.lastIndexOf('@')
  if (at < 0) return null
  const typedDomain = typed.slice(at + 1).trim().toLowerCase()
  const domain = domains.find((listed) => listed.toLowerCase() === typedDomain)
  return domain ? { name: typed.slice(0, at).trim(), domain } : null
}

export interface SignUpInput {
  name: string
  domain: string | null
  password: string
  confirmation: string
  emailCode: string
  inviteCode: string
  termsAccepted: boolean
}

export interface SignUpRules {
  domains: string[] | null
  emailVerify: boolean
  inviteForced: boolean
  termsShown: boolean
}

export type SignUpField = 'email' | 'password' | 'confirmation' | 'emailCode' | 'inviteCode' | 'terms'

// Translation keys of what is wrong, by field.
export type Problems = Partial<Record<SignUpField, string>>
// Texts to show, by field.
export type FieldTexts = Partial<Record<SignUpField, string>>

export function addressProblem(name: string, domain: string | null, domains: string[] | null): string | undefined {
  if (domains) {
    if (!domain || !domains.includes(domain)) return 'account.errors.domainMissing'
    if (!name.trim() || name.includes('@') || !isEmail(composeAddress(name, domain))) return 'account.errors.nameInvalid'
    return undefined
  }
  return isEmail(name) ? undefined : 'account.errors.emailInvalid'
}

export function passwordProblems(password: string, confirmation: string): Problems {
  const problems: Problems = {}
  if (password.length < NEW_PASSWORD_LENGTH) problems.password = 'account.errors.passwordShort'
  else if (password !== confirmation) problems.confirmation = 'account.errors.passwordsDiffer'
  return problems
}

export function emailCodeProblem(code: string): string | undefined {
  return /^\d{6}$/.test(code.trim()) ? undefined : 'account.errors.codeInvalid'
}

export function signUpProblems(input: SignUpInput, rules: SignUpRules): Problems {
  const problems: Problems = { ...passwordProblems(input.password, input.confirmation) }
  const address = addressProblem(input.name, input.domain, rules.domains)
  if (address) problems.email = address
  const code = rules.emailVerify ? emailCodeProblem(input.emailCode) : undefined
  if (code) problems.emailCode = code
  if (rules.inviteForced && !input.inviteCode.trim()) problems.inviteCode = 'account.errors.inviteRequired'
  if (rules.termsShown && !input.termsAccepted) problems.terms = 'account.errors.termsRequired'
  return problems
}

// The panel's validation texts by the form's field names, for the fields
// the form has.
export function formFieldTexts(failure: unknown, fields: Record<string, SignUpField>): FieldTexts {
  const found: FieldTexts = {}
  for (const [panelField, text] of Object.entries(fieldErrors(failure))) {
    const field = fields[panelField]
    if (field && !found[field]) found[field] = text
  }
  return found
}
