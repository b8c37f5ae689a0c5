// Records that cross the bridge, under the client's json names.

export interface Result {
  success: boolean
  message?: string
}

export interface BridgeNode {
  tag: string
  name: string
  type: string
  address: string
  port: number
  encryption?: string
  uuid?: string
  country?: string
}

export interface PackageInfo {
  package_name: string
  uuid?: string
  next_due_date: string | null
  transfer_enable: number
  upload: number
  download: number
  nodes: BridgeNode[] | null
}

export interface LoginRequest {
  email: string
  password: string
  remember_me: boolean
}

export interface LoginResponse extends Result {
  data?: PackageInfo
  auth_data?: string
  token?: string
  is_admin?: boolean
}

export interface GetNodesRequest {
  token?: string
  force_refresh?: boolean
}

export interface GetNodesResponse extends Result {
  error_code?: 'AUTH_REQUIRED' | 'NO_SUBSCRIPTION' | string
  data?: PackageInfo
}

export interface UserConfig {
  email?: string
  password?: string
  proxy_mode?: string
  last_node?: string
  tun_enabled?: boolean
  allow_lan?: boolean
  // Whether the client's autostart entry is there and switched on.
  start_at_login?: boolean
  auto_connect?: boolean
  remember_me?: boolean
  package_name?: string
  next_due_date?: string | null
  transfer_enable?: number
  upload?: number
  download?: number
  nodes?: BridgeNode[]
}

export interface ConnectRequest {
  node_tag: string
  mode: string
  clash_config?: Record<string, unknown>
}

export interface SwitchModeResponse extends Result {
  mode?: string
}

export interface Status {
  connected: boolean
  current_node: string
  mode: string
  mihomo_status: number
  connected_since?: number
  // Why the connection ended without a disconnect: "core_exited".
  disconnect_reason?: string
}

export interface RuleFile {
  prepend?: string[]
  append?: string[]
  delete?: string[]
}

export interface GetRuleFileResponse extends Result {
  data?: RuleFile
}

export interface TUNConfig {
  enable: boolean
  stack: string
  autoRoute: boolean
  autoRedirect: boolean
  autoDetectInterface: boolean
  dnsHijack: string[]
  device: string
  mtu: number
  strictRoute: boolean
  routeExcludeAddress: string[]
}

export interface LanAccessResponse extends Result {
  requiresReconnect?: boolean
}

export interface StartAtLoginResponse extends Result {
  // The entry's state on disk after the change (also after a failure).
  enabled?: boolean
}

export interface TUNConfigResponse extends Result {
  config?: Partial<TUNConfig>
  requiresReconnect?: boolean
}

export interface PermissionResult extends Result {
  hasPermissions?: boolean
}

export interface TestNodePingRequest {
  tag: string
  address: string
  port: number
  timeout_ms: number
}

export interface TestNodePingResponse extends Result {
  delay_ms?: number
}

export interface HTTPProxyRequest {
  method: string
  url: string
  headers: Record<string, string>
  body: string
}

export interface HTTPProxyResponse extends Result {
  status: number
  headers: Record<string, string> | null
  body: string
}

export interface OSSConfig {
  api: string[]
  path: string
}

export interface GetOSSConfigResponse extends Result {
  data?: OSSConfig
}

export interface GetOfficialAppsConfigResponse extends Result {
  data?: Record<string, unknown>
}

export interface TrafficRate extends Result {
  up?: number
  down?: number
}

export type Platform = Record<string, string>
