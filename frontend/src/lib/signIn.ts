// Signing in: through the client (which keeps the node list and, when
// asked, the login), or straight against the panel without it or when the
// panel wants a captcha answered.

import { App, inClient } from '@/bridge/app'
import { errorText } from '@/lib/errorText'
import { panel } from '@/panel'
import { forgetAccountData } from '@/stores/forget'
import { session, type UserInfo } from '@/stores/session'

export interface Credentials {
  email: string
  password: string
  rememberMe: boolean
  captcha?: Record<string, string>
}

interface PanelLogin {
  auth_data?: string
  token?: string
  is_admin?: boolean
}

async function signInThroughPanel(credentials: Credentials): Promise<PanelLogin> {
  return panel.post<PanelLogin>('/passport/auth/login', {
    email: credentials.email,
    password: credentials.password,
    ...credentials.captcha,
  })
}

export async function loadUserInfo(isAdmin?: boolean): Promise<void> {
  try {
    session.rememberUser(await panel.get<UserInfo>('/user/info'), isAdmin)
  } catch {
    // The account record is shown, not needed: signing in stands without it.
  }
}

// Resolves on success; rejects with a text for the user.
export async function signIn(credentials: Credentials): Promise<void> {
  let login: PanelLogin
  const captchaAnswered = Object.values(credentials.captcha ?? {}).some(Boolean)
  if (inClient() && !captchaAnswered) {
    const result = await App.Login({
      email: credentials.email,
      password: credentials.password,
      remember_me: credentials.rememberMe,
    })
    if (!result.success) throw new Error(errorText(result.message))
    login = result
  } else {
    // The client signs in with e-mail and password alone, which a panel that
    // asks for a captcha refuses: the page signs in itself, and the client,
    // having forgotten its own sign-in, fetches the nodes with the page's
    // authorization.
    login = await signInThroughPanel(credentials)
    if (inClient()) await App.Logout()
  }
  if (!login.auth_data) throw new Error(errorText(undefined, 'errors.signInFailed'))
  forgetAccountData()
  session.remember(login.auth_data, login.token)
  await loadUserInfo(login.is_admin)
}
