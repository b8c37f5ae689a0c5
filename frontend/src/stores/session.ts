// The panel sign-in as page storage keeps it: "auth_data" (the panel's
// authorization value), "token" and "user_info".

import { reactive, readonly } from 'vue'

export const AUTH_KEY = 'auth_data'
export const TOKEN_KEY = 'token'
export const USER_INFO_KEY = 'user_info'

export interface UserInfo {
  email?: string
  is_admin?: boolean
  [key: string]: unknown
}

// The account's proxy credential has no use in the page; it is not kept.
const UNKEPT_USER_FIELDS = ['uuid', 'token']

function readUserInfo(): UserInfo | null {
  try {
    const value = JSON.parse(localStorage.getItem(USER_INFO_KEY) ?? 'null')
    return value && typeof value === 'object' ? value : null
  } catch {
    return null
  }
}

const state = reactive({
  authData: localStorage.getItem(AUTH_KEY),
  userInfo: readUserInfo(),
})

export const session = {
  state: readonly(state),

  signedIn(): boolean {
    return !!state.authData
  },

  authorization(): string | null {
    return state.authData
  },

  remember(authData: string, token: string | undefined): void {
    state.authData = authData
    localStorage.setItem(AUTH_KEY, authData)
    if (token) localStorage.setItem(TOKEN_KEY, token)
  },

  rememberUser(info: UserInfo, isAdmin?: boolean): void {
    const kept: UserInfo = { ...info }
    for (const field of UNKEPT_USER_FIELDS) delete kept[field]
    if (isAdmin !== undefined) kept.is_admin = isAdmin
    state.userInfo = kept
    localStorage.setItem(USER_INFO_KEY, JSON.stringify(kept))
  },

  forget(): void {
    state.authData = null
    state.userInfo = null
    for (const key of [AUTH_KEY, TOKEN_KEY, USER_INFO_KEY]) localStorage.removeItem(key)
  },
}
