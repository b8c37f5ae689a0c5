// Checks of what the user types before anything is sent.

export function isEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim())
}

export const MIN_PASSWORD_LENGTH = 6
