// Notices as the panel sends them (/user/notice/fetch, five a page, a bare
// {data, total}), which of them the customer has seen, and which one asks
// to pop up: the panel's themes show a notice tagged "弹窗" ("pop-up") by
// itself; newer panels also keep a "popup" switch on the notice.

export const NOTICE_PAGE_SIZE = 5
export const POPUP_TAG = '弹窗'

export interface Notice {
  id: number
  title: string
  content: string
  imageUrl: string
  tags: string[]
  createdAt: number | null
  popup: boolean
}

export interface NoticePage {
  notices: Notice[]
  total: number
}

// Tags are stored as a JSON list; older rows may hold a list in text or
// words separated by commas.
export function noticeTags(value: unknown): string[] {
  let list: unknown = value
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value)
    } catch {
      list = value.split(',')
    }
  }
  if (!Array.isArray(list)) return []
  return list.map((tag) => (typeof tag === 'string' || typeof tag === 'number' ? String(tag).trim() : '')).filter(Boolean)
}

function readNotice(entry: unknown): Notice | null {
  if (!entry || typeof entry !== 'object') return null
  const fields = entry as Record<string, unknown>
  const id = Number(fields.id)
  if (!Number.isInteger(id) || fields.show === false || fields.show === 0) return null
  const tags = noticeTags(fields.tags)
  const createdAt = Number(fields.created_at)
  return {
    id,
    title: typeof fields.title === 'string' ? fields.title : '',
    content: typeof fields.content === 'string' ? fields.content : '',
    imageUrl: typeof fields.img_url === 'string' ? fields.img_url.trim() : '',
    tags: tags.filter((tag) => tag !== POPUP_TAG),
    createdAt: Number.isFinite(createdAt) && createdAt > 0 ? createdAt : null,
    popup: tags.includes(POPUP_TAG) || fields.popup === true || fields.popup === 1,
  }
}

export function readNoticePage(body: unknown): NoticePage {
  const fields = body && typeof body === 'object' ? (body as { data?: unknown; total?: unknown }) : {}
  const notices = Array.isArray(fields.data) ? fields.data.map(readNotice).filter((notice): notice is Notice => !!notice) : []
  const total = Number(fields.total)
  return { notices, total: Number.isFinite(total) && total >= 0 ? total : notices.length }
}

// Pages in order, each notice once.
export function joinNoticePages(pages: NoticePage[]): Notice[] {
  const seen = new Set<number>()
  const joined: Notice[] = []
  for (const notice of pages.flatMap((page) => page.notices)) {
    if (seen.has(notice.id)) continue
    seen.add(notice.id)
    joined.push(notice)
  }
  return joined
}

export function unreadCount(notices: readonly Notice[], read: ReadonlySet<number>): number {
  return notices.filter((notice) => !read.has(notice.id)).length
}

// The notice to pop up: the first pop-up notice not seen yet.
export function noticeToPopUp(notices: readonly Notice[], read: ReadonlySet<number>): Notice | null {
  return notices.find((notice) => notice.popup && !read.has(notice.id)) ?? null
}

// The seen notices as page storage keeps them (a JSON list of ids).
export function parseReadIds(text: string | null): Set<number> {
  try {
    const list: unknown = JSON.parse(text ?? '[]')
    return new Set(Array.isArray(list) ? list.filter((id): id is number => Number.isInteger(id)) : [])
  } catch {
    return new Set()
  }
}
