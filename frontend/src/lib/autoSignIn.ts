// At start: confirm a sign-in the page remembers, or sign in with the
// login the client keeps when the user asked it to.

import { App, inClient } from '@/bridge/app'
import { panel } from '@/panel'
import { session } from '@/stores/session'
import { loadUserInfo } from './signIn'

const CHECK_LIMIT_MS = 3000

function withinLimit<T>(work: Promise<T>, limitMs: number): Promise<T> {
  return Promise.race([
    work,
    new Promise<T>((_, reject) => setTimeout(() => reject(new Error('timeout')), limitMs)),
  ])
}

export async function confirmStoredSignIn(): Promise<boolean> {
  if (!session.signedIn()) return false
  try {
    const answer = await withinLimit(panel.get<{ is_login?: boolean }>('/user/checkLogin'), CHECK_LIMIT_MS)
    if (!answer?.is_login) throw new Error('not signed in')
    await loadUserInfo()
    return true
  } catch {
    session.forget()
    return false
  }
}

export async function signInWithSavedLogin(): Promise<boolean> {
  if (!inClient()) return false
  const saved = await App.GetUserConfig()
  if (!saved.auto_connect || !saved.remember_me || !saved.email) return false
  const result = await App.Login({ email: saved.email, password: '', remember_me: true })
  if (!result.success || !result.auth_data) return false
  session.remember(result.auth_data, result.token)
  await loadUserInfo(result.is_admin)
  return true
}
