// Knowledge articles are written in the panel's Markdown editor, with HTML
// allowed inside. This turns them into HTML; SafeHtml sanitises the result
// before it is shown.

import MarkdownIt from 'markdown-it'

let renderer: MarkdownIt | null = null

export function markdownToHtml(text: string | null | undefined): string {
  renderer ??= new MarkdownIt({ html: true, linkify: true })
  return renderer.render(text ?? '')
}
