// The panel's e-mail code: it refuses a second code for the same address
// within a minute, so the page counts that minute down per address. The
// times live for the page's life, so the count survives moving between the
// sign-up and reset pages.

export const RESEND_SECONDS = 60

const sentAt = new Map<string, number>()

export function resendSecondsLeft(sentAtMs: number | undefined, nowMs: number, cooldownSeconds = RESEND_SECONDS): number {
  if (sentAtMs === undefined) return 0
  return Math.max(0, Math.ceil((sentAtMs + cooldownSeconds * 1000 - nowMs) / 1000))
}

export function codeSentAt(address: string): number | undefined {
  return sentAt.get(address)
}

export function rememberCodeSent(address: string, whenMs: number): void {
  sentAt.set(address, whenMs)
}

// The address as both the code request and the form that uses the code
// send it: the panel keys the code by the address exactly as sent, while
// sign-up looks it up in lower case.
export function normalisedAddress(address: string): string {
  return address.trim().toLowerCase()
}
