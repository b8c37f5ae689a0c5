// The panel's notices for the header and the overview: pages 1 and 2 of
// /user/notice/fetch, read once per sign-in, and the ones the customer has
// seen ("notices_read" in page storage, a list of ids).

import { computed, reactive, watch } from 'vue'
import { panel } from '@/panel'
import { joinNoticePages, NOTICE_PAGE_SIZE, noticeToPopUp, parseReadIds, readNoticePage, unreadCount, type Notice } from '@/lib/notices'
import { session } from './session'

const READ_KEY = 'notices_read'

export const notices = reactive({
  list: [] as Notice[],
  loading: false,
  error: '',
  read: parseReadIds(localStorage.getItem(READ_KEY)),
  // The header's list is open (the overview opens it too).
  panelOpen: false,
})

// The sign-in the list belongs to; another sign-in reads it afresh.
let loadedFor: string | null = null
let loading: Promise<void> | null = null

async function fetchNotices(authorization: string): Promise<void> {
  notices.loading = true
  notices.error = ''
  try {
    const first = readNoticePage(await panel.get('/user/notice/fetch', { current: 1 }))
    const pages = [first]
    if (first.total > NOTICE_PAGE_SIZE) pages.push(readNoticePage(await panel.get('/user/notice/fetch', { current: 2 })))
    if (session.authorization() !== authorization) return
    notices.list = joinNoticePages(pages)
    loadedFor = authorization
  } catch (error) {
    if (session.authorization() === authorization) notices.error = (error as Error).message
  } finally {
    notices.loading = false
  }
}

// Reads the notices unless this sign-in has them already.
export function loadNotices(options: { again?: boolean } = {}): Promise<void> {
  const authorization = session.authorization()
  if (!authorization) return Promise.resolve()
  if (!options.again && loadedFor === authorization) return Promise.resolve()
  if (!loading) loading = fetchNotices(authorization).finally(() => (loading = null))
  return loading
}

export const unreadNotices = computed(() => unreadCount(notices.list, notices.read))
export const noticePopUp = computed(() => noticeToPopUp(notices.list, notices.read))

export function markNoticesRead(ids: number[]): void {
  if (ids.every((id) => notices.read.has(id))) return
  for (const id of ids) notices.read.add(id)
  try {
    localStorage.setItem(READ_KEY, JSON.stringify([...notices.read]))
  } catch {
    // Storage full or refused: the marks last until the page reloads.
  }
}

watch(
  () => session.state.authData,
  (authorization) => {
    if (authorization === loadedFor) return
    notices.list = []
    notices.error = ''
    notices.panelOpen = false
    loadedFor = null
  },
)
