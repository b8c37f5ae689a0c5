// Other proxy apps that can import the subscription
// (subscribe_3rd_client_config.json), the copy built into the page for when
// that file is missing or unusable, and which of them suit this machine.

export const APP_PLATFORMS = ['iOS', 'Android', 'Windows', 'Mac', 'Linux'] as const
export type AppPlatform = (typeof APP_PLATFORMS)[number]

export const IMPORT_METHODS = ['urlencode', 'base64_encode', 'none'] as const
export type ImportMethod = (typeof IMPORT_METHODS)[number]

export interface ProxyApp {
  id: string
  name: string
  platforms: AppPlatform[]
  // Everything of the import link before the (encoded) subscription link.
  linkPrefix: string
  method: ImportMethod
  // The subscription link's "flag" parameter for this app; empty: none.
  flag: string
  icon: string
  enabled: boolean
}

const ALL_DESKTOP_AND_MOBILE: AppPlatform[] = ['iOS', 'Android', 'Windows', 'Mac', 'Linux']

function builtIn(id: string, name: string, platforms: AppPlatform[], linkPrefix: string, flag: string): ProxyApp {
  return { id, name, platforms, linkPrefix, method: 'urlencode', flag, icon: `/images/apps/${id}.svg`, enabled: true }
}

export const BUILT_IN_PROXY_APPS: readonly ProxyApp[] = [
  builtIn('clashmeta', 'Clash Meta', ['iOS', 'Android', 'Windows', 'Mac'], 'clash://install-config?url=', 'meta'),
  builtIn('hiddify', 'Hiddify', ['Android', 'iOS', 'Mac', 'Windows', 'Linux'], 'hiddify://install-sub?url=', 'hiddify'),
  builtIn('singbox', 'SingBox', ALL_DESKTOP_AND_MOBILE, 'sing-box://import-remote-profile?url=', 'sing-box'),
  builtIn('fclash', 'Fclash', ['Android', 'Windows', 'Mac', 'Linux'], 'clash://install-config?url=', 'flclash'),
  builtIn('shadowrocket', 'Shadowrocket', ['iOS'], 'shadowrocket://add/sub?url=', 'shadowrocket'),
  builtIn('quantumultx', 'QuantumultX', ['iOS'], 'quantumult-x:///update-configuration?remote-resource=', 'quantumult-x'),
  builtIn('surge', 'Surge', ['iOS', 'Mac'], 'surge:///install-config?url=', 'surge'),
  builtIn('stash', 'Stash', ['iOS', 'Mac'], 'stash://install-config?url=', 'stash'),
  builtIn('nekobox', 'NekoBox', ['Android'], 'clash://install-config?url=', 'nekobox'),
  builtIn('surfboard', 'Surfboard', ['Android'], 'surfboard://install-config?url=', 'surfboard'),
]

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : ''
}

// One entry of the file, or null when it cannot give an import link.
export function readProxyApp(entry: unknown): ProxyApp | null {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null
  const fields = entry as Record<string, unknown>
  const id = text(fields.id)
  const name = text(fields.name)
  const platforms = Array.isArray(fields.platforms)
    ? [...new Set(fields.platforms.filter((platform): platform is AppPlatform => (APP_PLATFORMS as readonly unknown[]).includes(platform)))]
    : []
  const prefix = text(fields.importLinkPrefix)
  const scheme = text(fields.urlScheme)
  const linkPrefix = prefix || (scheme ? `${scheme}?url=` : '')
  const method = fields.importLinkMethod === undefined ? 'urlencode' : fields.importLinkMethod
  if (!id || !name || platforms.length === 0 || !linkPrefix) return null
  if (!(IMPORT_METHODS as readonly unknown[]).includes(method)) return null
  return {
    id,
    name,
    platforms,
    linkPrefix,
    method: method as ImportMethod,
    flag: text(fields.flag),
    icon: text(fields.icon),
    enabled: fields.enable !== false,
  }
}

// The file's usable entries; the built-in copy when it has none.
export function proxyAppsFrom(file: unknown): ProxyApp[] {
  const apps = Array.isArray(file) ? file.map(readProxyApp).filter((app): app is ProxyApp => app !== null) : []
  return apps.length > 0 ? apps : [...BUILT_IN_PROXY_APPS]
}

// This machine in the file's words: from the client's GetPlatform ("os"),
// or from the browser's description when the page runs outside the client.
export function appPlatformOf(os: string | undefined, userAgent = ''): AppPlatform | null {
  switch ((os ?? '').toLowerCase()) {
    case 'windows':
      return 'Windows'
    case 'darwin':
      return 'Mac'
    case 'linux':
      return 'Linux'
    case 'android':
      return 'Android'
    case 'ios':
      return 'iOS'
  }
  if (/Android/i.test(userAgent)) return 'Android'
  if (/iPhone|iPad|iPod/i.test(userAgent)) return 'iOS'
  if (/Macintosh|Mac OS X/i.test(userAgent)) return 'Mac'
  if (/Windows/i.test(userAgent)) return 'Windows'
  if (/Linux|X11/i.test(userAgent)) return 'Linux'
  return null
}

// Enabled apps for the platform; a Mac runs iPhone apps as well. Without a
// known platform every enabled app is offered.
export function proxyAppsFor(apps: readonly ProxyApp[], platform: AppPlatform | null): ProxyApp[] {
  return apps.filter(
    (app) =>
      app.enabled &&
      (platform === null || app.platforms.includes(platform) || (platform === 'Mac' && app.platforms.includes('iOS'))),
  )
}
