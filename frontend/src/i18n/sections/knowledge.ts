// Texts of the knowledge-base pages (/knowledge, /knowledge/detail).

export const en = {
  title: 'Knowledge base',
  nav: 'Knowledge',
  description: 'Guides and answers to common questions.',
  search: 'Search articles',
  searchPlaceholder: 'Title or content',
  searchButton: 'Search',
  clearSearch: 'Clear the search',
  empty: 'There are no articles in this language yet.',
  noMatch: 'No article matches “{name}”.',
  found: '{n} articles found',
  updated: 'Updated {time}',
  back: 'All articles',
  notFound: 'This page names no article.',
}

export const zh: typeof en = {
  title: '知识库',
  nav: '知识库',
  description: '使用教程与常见问题解答。',
  search: '搜索文章',
  searchPlaceholder: '标题或内容',
  searchButton: '搜索',
  clearSearch: '清除搜索',
  empty: '此语言暂无文章。',
  noMatch: '没有与“{name}”匹配的文章。',
  found: '找到 {n} 篇文章',
  updated: '更新于 {time}',
  back: '全部文章',
  notFound: '此页面未指定文章。',
}
