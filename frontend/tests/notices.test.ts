import { describe, expect, it } from 'vitest'
import { joinNoticePages, noticeTags, noticeToPopUp, parseReadIds, readNoticePage, unreadCount } from '@/lib/notices'

const row = (id: number, fields: Record<string, unknown> = {}) => ({
  id,
  sort: null,
  title: `Notice ${id}`,
  content: `<p>${id}</p>`,
  show: true,
  img_url: null,
  tags: null,
  created_at: 1767225600 + id,
  updated_at: 1767225600 + id,
  ...fields,
})

describe('noticeTags', () => {
  it.each([
    ['a list', ['公告', 'Nodes'], ['公告', 'Nodes']],
    ['a list in text', '["弹窗","News"]', ['弹窗', 'News']],
    ['words with commas', '弹窗, News', ['弹窗', 'News']],
    ['null', null, []],
    ['numbers and blanks', [1, ' ', null, 'x'], ['1', 'x']],
  ])('%s', (_, given, expected) => {
    expect(noticeTags(given)).toEqual(expected)
  })
})

describe('readNoticePage', () => {
  it('reads the bare answer', () => {
    const page = readNoticePage({ data: [row(3, { img_url: ' https://i.example/a.png ', tags: ['Nodes'] })], total: 7 })
    expect(page.total).toBe(7)
    expect(page.notices).toEqual([
      { id: 3, title: 'Notice 3', content: '<p>3</p>', imageUrl: 'https://i.example/a.png', tags: ['Nodes'], createdAt: 1767225603, popup: false },
    ])
  })

  it.each([
    ['the 弹窗 tag', { tags: ['弹窗', 'News'] }, true, ['News']],
    ['the popup switch', { popup: true }, true, []],
    ['the popup switch as 1', { popup: 1 }, true, []],
    ['neither', { tags: ['News'], popup: false }, false, ['News']],
  ])('a pop-up by %s', (_, fields, popup, tags) => {
    expect(readNoticePage({ data: [row(1, fields)], total: 1 }).notices[0]).toMatchObject({ popup, tags })
  })

  it.each([
    ['an enveloped answer', { status: 'success', data: { data: [] } }],
    ['text', 'oops'],
    ['null', null],
  ])('%s gives no notices', (_, body) => {
    expect(readNoticePage(body).notices).toEqual([])
  })

  it('leaves out rows without an id and hidden ones', () => {
    const page = readNoticePage({ data: [row(1), { title: 'no id' }, row(2, { show: false }), 'x'], total: 4 })
    expect(page.notices.map((notice) => notice.id)).toEqual([1])
  })
})

describe('joinNoticePages', () => {
  it('keeps page order and each notice once', () => {
    const first = readNoticePage({ data: [row(9), row(8), row(7), row(6), row(5)], total: 7 })
    // A notice published between the two requests shifts one onto page 2 again.
    const second = readNoticePage({ data: [row(5), row(4), row(3)], total: 8 })
    expect(joinNoticePages([first, second]).map((notice) => notice.id)).toEqual([9, 8, 7, 6, 5, 4, 3])
  })
})

describe('what the customer has seen', () => {
  const notices = readNoticePage({ data: [row(1), row(2, { tags: ['弹窗'] }), row(3, { tags: ['弹窗'] })], total: 3 }).notices

  it.each([
    [[], 3, 2],
    [[2], 2, 3],
    [[1, 2, 3], 0, null],
    [[99], 3, 2],
  ])('seen %j: %i unread, pop up %s', (seen, unread, popup) => {
    const read = new Set(seen)
    expect(unreadCount(notices, read)).toBe(unread)
    expect(noticeToPopUp(notices, read)?.id ?? null).toBe(popup)
  })

  it.each([
    ['[1,2,3]', [1, 2, 3]],
    ['[1,"2",null,4.5]', [1]],
    ['{"1":true}', []],
    ['not json', []],
    [null, []],
  ])('stored %s', (text, ids) => {
    expect([...parseReadIds(text)]).toEqual(ids)
  })
})
