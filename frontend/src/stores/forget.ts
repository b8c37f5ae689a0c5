// What the page knows of a signed-in account, forgotten together when the
// sign-in ends or another account signs in.

import { forgetAccount } from './account'
import { forgetNodes } from './nodes'
import { forgetPanelSettings } from './panelSettings'

export function forgetAccountData(): void {
  forgetAccount()
  forgetNodes()
  forgetPanelSettings()
}
