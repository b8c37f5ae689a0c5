// Signing out: the client forgets the saved sign-in, the page its own.

import { App } from '@/bridge/app'
import { router } from '@/router'
import { forgetAccount } from '@/stores/account'
import { forgetNodes } from '@/stores/nodes'
import { session } from '@/stores/session'

export async function signOut(): Promise<void> {
  await App.Logout()
  session.forget()
  forgetAccount()
  forgetNodes()
  await router.push('/signin')
}
