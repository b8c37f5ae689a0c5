// HTML from the panel (notices, knowledge articles, plan descriptions) keeps
// its markup and loses everything that could run or reach out: scripts,
// event handlers, javascript: links, frames, forms and inline styles.
// Links may lead to web pages, mail, and the proxy apps' import schemes
// that tutorials use ("clash://install-config?url=…"); the system opens those.

import DOMPurify from 'dompurify'

let purifier: ReturnType<typeof DOMPurify> | null = null

function configured(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier
  purifier = DOMPurify(window)
  // Links leave the page for the system browser, never replace it.
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank')
      node.setAttribute('rel', 'noopener noreferrer')
    }
  })
  return purifier
}

export function sanitizeHtml(html: string): string {
  return configured().sanitize(html, {
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'frame', 'object', 'embed'],
    FORBID_ATTR: ['style', 'srcset'],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|tel:|#|\/(?!\/)|(?:clash|hiddify|sing-box|shadowrocket|quantumult-x|surge|stash|surfboard):)/i,
  })
}
