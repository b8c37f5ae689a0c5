// One query parameter of a URL set or removed, the rest of the URL kept as
// written: the subscription link goes to other apps and must not change in
// any other way.

export function withQueryParameter(url: string, name: string, value: string | null): string {
  const hashAt = url.indexOf('#')
  const fragment = hashAt >= 0 ? url.slice(hashAt) : ''
  const beforeFragment = hashAt >= 0 ? url.slice(0, hashAt) : url
  const queryAt = beforeFragment.indexOf('?')
  const base = queryAt >= 0 ? beforeFragment.slice(0, queryAt) : beforeFragment
  const query = queryAt >= 0 ? beforeFragment.slice(queryAt + 1) : ''

  const kept = query.split('&').filter((part) => part !== '' && parameterName(part) !== name)
  if (value !== null) kept.push(`${encodeURIComponent(name)}=${encodeURIComponent(value)}`)
  return base + (kept.length > 0 ? `?${kept.join('&')}` : '') + fragment
}

function parameterName(part: string): string {
  const raw = part.split('=', 1)[0]
  try {
    return decodeURIComponent(raw.replaceAll('+', ' '))
  } catch {
    return raw
  }
}
