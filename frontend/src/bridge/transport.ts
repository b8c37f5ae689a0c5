// The client's bridge: one WebSocket to the client that serves this page,
// carrying {id, method, arg} calls and {id, result} answers. Any number of
// calls may be in flight at once (the page tests every node in parallel).
//
// The client opens the page at http://127.0.0.1:PORT/#token=...; the token
// moves out of the address into this tab's session storage, so it survives
// a reload but not a copied link.

const TOKEN_KEY = 'korvath-bridge-token'

export class BridgeUnavailableError extends Error {}

interface PendingCall {
  resolve: (value: unknown) => void
  reject: (reason: Error) => void
}

function takeToken(): string {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash)
  if (match) {
    sessionStorage.setItem(TOKEN_KEY, match[1])
    history.replaceState(history.state, '', location.pathname + location.search)
  }
  return sessionStorage.getItem(TOKEN_KEY) ?? ''
}

export class BridgeTransport {
  private socket: Promise<WebSocket> | null = null
  private readonly pending = new Map<number, PendingCall>()
  private nextId = 1

  constructor(
    private readonly token: string,
    private readonly address: string,
  ) {}

  get available(): boolean {
    return this.token !== ''
  }

  // Resolves once the socket is open; tries every `intervalMs` until
  // `limitMs` has passed (the client may still be starting its server).
  async waitUntilReady(limitMs = 5000, intervalMs = 100): Promise<boolean> {
    if (!this.available) return false
    const deadline = Date.now() + limitMs
    for (;;) {
      try {
        await this.open()
        return true
      } catch {
        if (Date.now() + intervalMs > deadline) return false
        await new Promise((resolve) => setTimeout(resolve, intervalMs))
      }
    }
  }

  async call<T>(method: string, arg?: unknown): Promise<T> {
    if (!this.available) throw new BridgeUnavailableError('no bridge token')
    const socket = await this.open()
    const id = this.nextId++
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject })
      socket.send(JSON.stringify(arg === undefined ? { id, method } : { id, method, arg }))
    })
  }

  private open(): Promise<WebSocket> {
    if (this.socket) return this.socket
    const opening = new Promise<WebSocket>((resolve, reject) => {
      const socket = new WebSocket(this.address, ['korvath-bridge', `bridge-token.${this.token}`])
      socket.onopen = () => resolve(socket)
      socket.onerror = () => reject(new BridgeUnavailableError('cannot reach the client'))
      socket.onclose = () => {
        this.socket = null
        this.failAll(new BridgeUnavailableError('connection to the client closed'))
      }
      socket.onmessage = (event) => this.answer(String(event.data))
    })
    this.socket = opening
    opening.catch(() => {
      if (this.socket === opening) this.socket = null
    })
    return opening
  }

  private answer(text: string): void {
    let answer: { id?: number; result?: unknown; error?: { message?: string } }
    try {
      answer = JSON.parse(text)
    } catch {
      return
    }
    const call = answer.id === undefined ? undefined : this.pending.get(answer.id)
    if (!call || answer.id === undefined) return
    this.pending.delete(answer.id)
    if (answer.error) call.reject(new Error(answer.error.message ?? 'bridge error'))
    else call.resolve(answer.result ?? null)
  }

  private failAll(reason: Error): void {
    for (const call of this.pending.values()) call.reject(reason)
    this.pending.clear()
  }
}

let shared: BridgeTransport | null = null

// The page's one transport to the client that served it.
export function bridgeTransport(): BridgeTransport {
  shared ??= new BridgeTransport(takeToken(), `ws://${location.host}/bridge/ws`)
  return shared
}
