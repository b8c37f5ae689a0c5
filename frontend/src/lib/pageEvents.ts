// Events between the page's parts, on the window so that any part can
// listen without knowing the others.

export type PageEvent = 'vpn-node-selected' | 'vpn-refresh-nodes' | 'vpn-disconnected' | 'language-changed'

export function announce(name: PageEvent, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }))
}

export function listen(name: PageEvent, handler: (detail: unknown) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent).detail)
  window.addEventListener(name, listener)
  return () => window.removeEventListener(name, listener)
}
