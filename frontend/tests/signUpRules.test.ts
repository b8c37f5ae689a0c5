import { describe, expect, it } from 'vitest'
import { normalisedAddress, resendSecondsLeft } from '@/lib/emailCode'
import { PanelError } from '@/panel/request'
import {
  addressProblem,
  composeAddress,
  formFieldTexts,
  signUpProblems,
  splitAddress,
  whitelistDomains,
  type SignUpInput,
  type SignUpRules,
} from '@/lib/signUpRules'

describe('whitelistDomains', () => {
  it.each([
    [{ email_whitelist_suffix: 0 }, null],
    [{}, null],
    [null, null],
    [{ email_whitelist_suffix: [] }, null],
    [{ email_whitelist_suffix: ['gmail.com', 'qq.com'] }, ['gmail.com', 'qq.com']],
    [{ email_whitelist_suffix: [' @gmail.com ', 'gmail.com', '', 7] }, ['gmail.com']],
    [{ email_whitelist_suffix: 'a.example,b.example' }, ['a.example', 'b.example']],
  ])('%j → %j', (config, domains) => {
    expect(whitelistDomains(config as never)).toEqual(domains)
  })
})

describe('addresses', () => {
  it.each([
    ['  me@example.com ', null, 'me@example.com'],
    [' me ', 'qq.com', 'me@qq.com'],
  ])('composeAddress(%j, %j) → %j', (typed, domain, address) => {
    expect(composeAddress(typed, domain)).toBe(address)
  })

  // The code is keyed by the address as sent; sign-up looks it up in lower case.
  it.each([
    [' Me@Example.COM ', 'me@example.com'],
    ['me@example.com', 'me@example.com'],
  ])('normalisedAddress(%j) → %j', (typed, address) => {
    expect(normalisedAddress(typed)).toBe(address)
  })

  it.each([
    ['me@QQ.com', ['qq.com', 'gmail.com'], { name: 'me', domain: 'qq.com' }],
    [' me @gmail.com ', ['qq.com', 'gmail.com'], { name: 'me', domain: 'gmail.com' }],
    ['me@other.com', ['qq.com'], null],
    ['me', ['qq.com'], null],
    ['me@qq.com', null, null],
  ])('splitAddress(%j, %j) → %j', (typed, domains, parts) => {
    expect(splitAddress(typed, domains)).toEqual(parts)
  })

  it.each([
    ['me@example.com', null, null, undefined],
    ['me@example', null, null, 'account.errors.emailInvalid'],
    ['', null, null, 'account.errors.emailInvalid'],
    ['me', 'qq.com', ['qq.com'], undefined],
    ['', 'qq.com', ['qq.com'], 'account.errors.nameInvalid'],
    ['me@x', 'qq.com', ['qq.com'], 'account.errors.nameInvalid'],
    ['my name', 'qq.com', ['qq.com'], 'account.errors.nameInvalid'],
    ['me', null, ['qq.com'], 'account.errors.domainMissing'],
    ['me', 'gmail.com', ['qq.com'], 'account.errors.domainMissing'],
  ])('addressProblem(%j, %j, %j) → %j', (name, domain, domains, problem) => {
    expect(addressProblem(name, domain, domains)).toBe(problem)
  })
})

describe('signUpProblems', () => {
  const good: SignUpInput = {
    name: 'new@example.com',
    domain: null,
    password: 'long-enough',
    confirmation: 'long-enough',
    emailCode: '123456',
    inviteCode: '',
    termsAccepted: true,
  }
  const open: SignUpRules = { domains: null, emailVerify: false, inviteForced: false, termsShown: false }
  const strict: SignUpRules = { domains: null, emailVerify: true, inviteForced: true, termsShown: true }

  it.each<[string, Partial<SignUpInput>, SignUpRules, Record<string, string>]>([
    ['a complete form', {}, open, {}],
    ['a complete form under every rule', { inviteCode: 'KORVATH8' }, strict, {}],
    ['a short password', { password: 'short', confirmation: 'short' }, open, { password: 'account.errors.passwordShort' }],
    ['differing passwords', { confirmation: 'long-enougH' }, open, { confirmation: 'account.errors.passwordsDiffer' }],
    ['no code where none is asked', { emailCode: '' }, open, {}],
    ['no code', { emailCode: '', inviteCode: 'X' }, strict, { emailCode: 'account.errors.codeInvalid' }],
    ['a five-digit code', { emailCode: '12345', inviteCode: 'X' }, strict, { emailCode: 'account.errors.codeInvalid' }],
    ['no invitation code', {}, strict, { inviteCode: 'account.errors.inviteRequired' }],
    ['only spaces as invitation code', { inviteCode: '  ' }, strict, { inviteCode: 'account.errors.inviteRequired' }],
    ['terms not agreed', { termsAccepted: false, inviteCode: 'X' }, strict, { terms: 'account.errors.termsRequired' }],
    ['terms not shown', { termsAccepted: false }, open, {}],
    ['a name outside the domain list', { name: 'me', domain: 'x.com' }, { ...open, domains: ['qq.com'] }, { email: 'account.errors.domainMissing' }],
  ])('%s', (_, change, rules, problems) => {
    expect(signUpProblems({ ...good, ...change }, rules)).toEqual(problems)
  })
})

describe('formFieldTexts', () => {
  const fields = { email: 'email', email_code: 'emailCode', password: 'password' } as const

  it.each<[string, unknown, Record<string, string>]>([
    [
      'the first text of each field the form has, by its name there',
      new PanelError('x (and 2 more errors)', 422, { errors: { email: ['Email format is incorrect', 'second'], email_code: ['Bad'], captcha: ['no'] } }),
      { email: 'Email format is incorrect', emailCode: 'Bad' },
    ],
    ['a fail envelope has no field texts', new PanelError('Incorrect email verification code', 400, { status: 'fail' }), {}],
    ['a failure of the transport', new Error('offline'), {}],
  ])('%s', (_, failure, expected) => {
    expect(formFieldTexts(failure, fields)).toEqual(expected)
  })
})

describe('resendSecondsLeft', () => {
  const sent = 1_700_000_000_000
  it.each([
    [undefined, sent, 0],
    [sent, sent, 60],
    [sent, sent + 1, 60],
    [sent, sent + 1000, 59],
    [sent, sent + 59_001, 1],
    [sent, sent + 60_000, 0],
    [sent, sent + 3_600_000, 0],
  ])('sent at %j, now %j → %j s', (sentAt, now, left) => {
    expect(resendSecondsLeft(sentAt, now)).toBe(left)
  })
})
