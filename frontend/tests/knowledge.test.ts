import { describe, expect, it } from 'vitest'
import { groupArticles } from '@/lib/knowledge'
import { markdownToHtml } from '@/lib/markdown'

const article = (id: number, category: string) => ({ id, category, title: `T${id}`, updated_at: 1 })

describe('groupArticles', () => {
  it.each([
    ['nothing found', [], []],
    ['no answer', null, []],
    ['a text', 'oops', []],
    [
      'an object by category, in its order',
      { 入门: [article(1, '入门'), article(2, '入门')], FAQ: [article(3, 'FAQ')] },
      [
        ['入门', [1, 2]],
        ['FAQ', [3]],
      ],
    ],
    ['categories named by numbers, sent as a list of lists', [[article(1, '0')], [article(2, '1')]], [['0', [1]], ['1', [2]]]],
    ['a plain list of articles', [article(1, 'A'), article(2, 'B'), article(3, 'A')], [['A', [1, 3]], ['B', [2]]]],
    ['a category without articles, and rows that are not articles', { A: [], B: [article(2, 'B'), 'x', null] }, [['B', [2]]]],
  ])('%s', (_, answer, groups) => {
    expect(groupArticles(answer).map((group) => [group.category, group.articles.map((a) => a.id)])).toEqual(groups)
  })
})

describe('markdownToHtml', () => {
  it.each([
    ['a heading and emphasis', '# Setup\n\n**bold** text', '<h1>Setup</h1>\n<p><strong>bold</strong> text</p>\n'],
    ['a list', '1. one\n2. two', '<ol>\n<li>one</li>\n<li>two</li>\n</ol>\n'],
    ['HTML written by the panel, as it is', '<h2>Three steps</h2><ol><li>Sign in</li></ol>', '<h2>Three steps</h2><ol><li>Sign in</li></ol>'],
    ['a bare address as a link', 'see https://example.com/guide', '<p>see <a href="https://example.com/guide">https://example.com/guide</a></p>\n'],
    ['a javascript: Markdown link as text', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>\n'],
    ['nothing', null, ''],
  ])('%s', (_, markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html)
  })
})
