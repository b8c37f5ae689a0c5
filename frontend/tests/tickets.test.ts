import { describe, expect, it } from 'vitest'
import {
  conversation,
  levelKey,
  newSupportReplies,
  newestFirst,
  openTicket,
  ticketLevel,
  ticketState,
  type TicketMessage,
} from '@/lib/tickets'

const message = (id: number, isMe: unknown, createdAt: number): TicketMessage =>
  ({ id, ticket_id: 1, is_me: isMe, message: `m${id}`, created_at: createdAt, updated_at: createdAt }) as TicketMessage

describe('ticket priority', () => {
  it.each([
    [0, 0, 'tickets.levels.low'],
    [1, 1, 'tickets.levels.medium'],
    [2, 2, 'tickets.levels.high'],
    ['2', 2, 'tickets.levels.high'],
    [-1, 0, 'tickets.levels.low'],
    [7, 2, 'tickets.levels.high'],
    [null, 0, 'tickets.levels.low'],
    ['x', 0, 'tickets.levels.low'],
  ])('level %j is %d (%s)', (level, expected, key) => {
    expect(ticketLevel(level)).toBe(expected)
    expect(levelKey(level)).toBe(key)
  })
})

describe('ticketState', () => {
  it.each([
    [0, 0, 'waiting'],
    [0, 1, 'answered'],
    [1, 0, 'closed'],
    [1, 1, 'closed'],
  ])('status %d with reply status %d is %s', (status, replyStatus, state) => {
    expect(ticketState({ status, reply_status: replyStatus })).toBe(state)
  })
})

describe('newestFirst', () => {
  it('orders by last activity, then by the later ticket, without touching the list', () => {
    const tickets = [
      { id: 1, created_at: 100, updated_at: 500 },
      { id: 2, created_at: 200, updated_at: 300 },
      { id: 3, created_at: 300, updated_at: 500 },
      { id: 4, created_at: 400, updated_at: 0 },
    ]
    expect(newestFirst(tickets).map((ticket) => ticket.id)).toEqual([3, 1, 4, 2])
    expect(tickets.map((ticket) => ticket.id)).toEqual([1, 2, 3, 4])
  })
})

describe('openTicket', () => {
  it.each([
    [[], undefined],
    [[{ id: 1, status: 1 }], undefined],
    [[{ id: 1, status: 1 }, { id: 2, status: 0 }], 2],
    [[{ id: 3, status: '0' }], 3],
  ])('in %j finds %j', (tickets, id) => {
    expect(openTicket(tickets as { id: number; status: number }[])?.id).toBe(id)
  })
})

describe('conversation', () => {
  it('orders messages as written and reads is_me as a flag', () => {
    const messages = conversation({ message: [message(3, 0, 30), message(1, true, 10), message(2, 1, 10)] })
    expect(messages.map((m) => [m.id, m.is_me])).toEqual([
      [1, true],
      [2, true],
      [3, false],
    ])
  })

  it.each([null, undefined, { message: null }])('has no messages for %j', (ticket) => {
    expect(conversation(ticket)).toEqual([])
  })
})

describe('newSupportReplies', () => {
  const before = [message(1, true, 10), message(2, false, 20)]
  it.each([
    ['nothing new', [...before], []],
    ['a reply of support', [...before, message(3, false, 30)], [3]],
    ['only a message of mine', [...before, message(3, true, 30)], []],
    ['a reply after mine', [...before, message(3, true, 30), message(4, false, 40)], [4]],
  ])('%s', (_, after, ids) => {
    expect(newSupportReplies(before, after).map((m) => m.id)).toEqual(ids)
  })
})
