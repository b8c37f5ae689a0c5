// Where the test nodes lead: one that answers at once, one whose connects
// never complete (its accept queue is full, so the kernel drops new
// connection requests: a time-out), and one where nothing listens.

import { spawn, type ChildProcess } from 'node:child_process'
import { createServer, type Server, type Socket } from 'node:net'

export interface NodeEndpoints {
  answering: number
  silent: number
  closed: number
  stop: () => Promise<void>
}

const HOLD_FULL_QUEUE = `
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
port = listener.getsockname()[1]
held = []
for _ in range(3):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    held.append(s)
time.sleep(0.2)
print(port, flush=True)
sys.stdin.read()
`

function listen(server: Server): Promise<number> {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve((server.address() as { port: number }).port)))
}

async function freePort(): Promise<number> {
  const server = createServer()
  const port = await listen(server)
  await new Promise((resolve) => server.close(resolve))
  return port
}

function startFullQueue(): Promise<{ port: number; process: ChildProcess }> {
  const child = spawn('python3', ['-c', HOLD_FULL_QUEUE], { stdio: ['pipe', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    child.stdout!.once('data', (data) => resolve({ port: Number(String(data).trim()), process: child }))
    child.once('exit', (code) => reject(new Error(`queue holder exited (${code})`)))
  })
}

export async function startNodeEndpoints(): Promise<NodeEndpoints> {
  const sockets = new Set<Socket>()
  const answering = createServer((socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
    socket.on('error', () => {})
    socket.end()
  })
  const [answeringPort, silent, closed] = await Promise.all([listen(answering), startFullQueue(), freePort()])
  return {
    answering: answeringPort,
    silent: silent.port,
    closed,
    stop: async () => {
      silent.process.kill('SIGTERM')
      for (const socket of sockets) socket.destroy()
      await new Promise((resolve) => answering.close(resolve))
    },
  }
}
