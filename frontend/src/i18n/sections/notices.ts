// Texts of the notices in the header: the list and the pop-up.

export const en = {
  button: 'Notices',
  buttonUnread: 'Notices, {n} unread',
  title: 'Notices',
  unread: 'New',
  none: 'No notices at the moment.',
  gotIt: 'Got it',
}

export const zh: typeof en = {
  button: '公告',
  buttonUnread: '公告，{n} 条未读',
  title: '公告',
  unread: '新',
  none: '暂无公告。',
  gotIt: '知道了',
}
