// The record id a page address names (?id=12); null when it names none.

export function idFromQuery(query: unknown): number | null {
  const text = Array.isArray(query) ? query[0] : query
  if (typeof text !== 'string' || !/^\s*\d{1,10}\s*$/.test(text)) return null
  const id = Number(text)
  return id > 0 ? id : null
}
