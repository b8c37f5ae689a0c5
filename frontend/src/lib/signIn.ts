// Signing in: through the client (which keeps the node list and, when
// asked, the login), or straight against the panel without it.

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
  if (inClient()) {
    const result = await App.Login({
      email: credentials.email,
      password: credentials.password,
      remember_me: credentials.rememberMe,
    })
    if (!result.success) throw new Error(errorText(result.message))
    login = result
  } else {
    login = await signInThroughPanel(credentials)
  }
  if (!login.auth_data) throw new Error(errorText(undefined, 'errors.signInFailed'))
  forgetAccountData()
  session.remember(login.auth_data, login.token)
  await loadUserInfo(login.is_admin)
}
