// The panel's validation answer (HTTP 422 {"message", "errors": {field:
// [texts]}}) as one text per field, for showing beside each field.

import { PanelError } from '@/panel/request'

export function fieldErrors(failure: unknown): Record<string, string> {
  const body = failure instanceof PanelError ? failure.body : null
  const errors = body && typeof body === 'object' ? (body as { errors?: unknown }).errors : null
  if (!errors || typeof errors !== 'object' || Array.isArray(errors)) return {}
  const result: Record<string, string> = {}
  for (const [field, texts] of Object.entries(errors as Record<string, unknown>)) {
    const first = Array.isArray(texts) ? texts.find((text) => typeof text === 'string' && text) : texts
    if (typeof first === 'string' && first) result[field] = first
  }
  return result
}
