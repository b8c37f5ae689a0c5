// Signing out: the client forgets the saved sign-in, the page its own.

import { App } from '@/bridge/app'
import { router } from '@/router'
import { forgetAccountData } from '@/stores/forget'
import { session } from '@/stores/session'

export async function signOut(): Promise<void> {
  await App.Logout()
  session.forget()
  forgetAccountData()
  await router.push('/signin')
}
