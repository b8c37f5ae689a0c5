// Support tickets as the panel keeps them (/user/ticket/fetch), and what the
// pages read from them: priority, state, the open ticket, new replies.

export interface TicketMessage {
  id: number
  ticket_id: number
  is_me: boolean
  message: string
  created_at: number
  updated_at: number
}

export interface Ticket {
  id: number
  level: number
  // 0 waiting for support, 1 answered
  reply_status: number
  // 0 open, 1 closed
  status: number
  subject: string
  message: TicketMessage[] | null
  created_at: number
  updated_at: number
}

export type TicketLevel = 0 | 1 | 2
export const TICKET_LEVELS: readonly TicketLevel[] = [0, 1, 2]

const LEVEL_KEYS: Record<TicketLevel, string> = {
  0: 'tickets.levels.low',
  1: 'tickets.levels.medium',
  2: 'tickets.levels.high',
}

export function ticketLevel(level: unknown): TicketLevel {
  const value = Number(level)
  if (!Number.isFinite(value) || value <= 0) return 0
  return value >= 2 ? 2 : 1
}

export function levelKey(level: unknown): string {
  return LEVEL_KEYS[ticketLevel(level)]
}

export type TicketState = 'closed' | 'answered' | 'waiting'

export const STATE_KEYS: Record<TicketState, string> = {
  closed: 'tickets.states.closed',
  answered: 'tickets.states.answered',
  waiting: 'tickets.states.waiting',
}

export function isOpen(ticket: Pick<Ticket, 'status'>): boolean {
  return Number(ticket.status) === 0
}

export function ticketState(ticket: Pick<Ticket, 'status' | 'reply_status'>): TicketState {
  if (!isOpen(ticket)) return 'closed'
  return Number(ticket.reply_status) === 1 ? 'answered' : 'waiting'
}

// Most recent activity first; of two at the same second, the later ticket.
export function newestFirst<T extends Pick<Ticket, 'id' | 'updated_at' | 'created_at'>>(tickets: readonly T[]): T[] {
  const activity = (ticket: T) => Number(ticket.updated_at || ticket.created_at) || 0
  return [...tickets].sort((a, b) => activity(b) - activity(a) || b.id - a.id)
}

// The panel accepts one open ticket per customer.
export function openTicket<T extends Pick<Ticket, 'status'>>(tickets: readonly T[]): T | undefined {
  return tickets.find(isOpen)
}

// The conversation in the order it was written, whatever order it came in.
export function conversation(ticket: Pick<Ticket, 'message'> | null | undefined): TicketMessage[] {
  const messages = Array.isArray(ticket?.message) ? ticket.message : []
  return messages
    .map((message) => ({ ...message, is_me: message.is_me === true || Number(message.is_me) === 1 }))
    .sort((a, b) => a.created_at - b.created_at || a.id - b.id)
}

// Replies from support in `after` that `before` did not have.
export function newSupportReplies(before: readonly TicketMessage[], after: readonly TicketMessage[]): TicketMessage[] {
  const known = new Set(before.map((message) => message.id))
  return after.filter((message) => !message.is_me && !known.has(message.id))
}
