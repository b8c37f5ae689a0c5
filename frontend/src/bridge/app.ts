// The client's bound methods, one to one, each a promise of its result
// record. A thrown error or a missing bridge becomes a failed result, so a
// caller only ever looks at `success` and `message`.

import { i18n } from '@/i18n'
import { bridgeTransport, BridgeUnavailableError } from './transport'
import type * as R from './records'

type Failure = R.Result & { success: false }

function failure(error: unknown): Failure {
  const unavailable = error instanceof BridgeUnavailableError
  const message = unavailable
    ? i18n.global.t('errors.bridgeUnavailable')
    : error instanceof Error
      ? error.message
      : String(error)
  return { success: false, message }
}

async function record<T extends R.Result>(method: string, arg?: unknown): Promise<T> {
  try {
    const result = await bridgeTransport().call<T | null>(method, arg)
    if (result && typeof result === 'object') return result
    return failure(new Error(`${method}: empty answer`)) as T
  } catch (error) {
    return failure(error) as T
  }
}

async function value<T>(method: string, fallback: T, arg?: unknown): Promise<T> {
  try {
    return ((await bridgeTransport().call<T | null>(method, arg)) ?? fallback) as T
  } catch {
    return fallback
  }
}

async function action(method: string, arg?: unknown): Promise<R.Result> {
  try {
    await bridgeTransport().call<null>(method, arg)
    return { success: true }
  } catch (error) {
    return failure(error)
  }
}

export const App = {
  Login: (request: R.LoginRequest) => record<R.LoginResponse>('Login', request),
  Logout: () => record<R.Result>('Logout'),
  GetNodes: (request: R.GetNodesRequest) => record<R.GetNodesResponse>('GetNodes', request),
  GetUserConfig: () => value<R.UserConfig>('GetUserConfig', {}),
  Connect: (request: R.ConnectRequest) => record<R.Result>('Connect', request),
  Disconnect: () => record<R.Result>('Disconnect'),
  RestartCore: () => record<R.Result>('RestartCore'),
  SwitchMode: (request: { mode: string }) => record<R.SwitchModeResponse>('SwitchMode', request),
  GetStatus: () => value<R.Status | null>('GetStatus', null),
  GetRuleFile: (request: { profile_id: string }) => record<R.GetRuleFileResponse>('GetRuleFile', request),
  SetRuleFile: (request: { profile_id: string; rule_file: R.RuleFile }) => record<R.Result>('SetRuleFile', request),
  GetTUNConfig: () => record<R.TUNConfigResponse>('GetTUNConfig'),
  SetTUNConfig: (request: R.TUNConfig) => record<R.TUNConfigResponse>('SetTUNConfig', request),
  CheckTunPermissions: () => record<R.PermissionResult>('CheckTunPermissions'),
  GrantTunPermissions: () => record<R.Result>('GrantTunPermissions'),
  SetupFirewall: () => record<R.Result>('SetupFirewall'),
  RestartAsAdmin: (flag: boolean) => record<R.Result>('RestartAsAdmin', flag),
  TryInstallService: () => record<R.Result>('TryInstallService'),
  PingIP: (host: string) => record<R.Result>('PingIP', host),
  TestNodeTCPing: (request: R.TestNodePingRequest) => record<R.TestNodePingResponse>('TestNodeTCPing', request),
  TestNodeRealConnect: (request: R.TestNodePingRequest) =>
    record<R.TestNodePingResponse>('TestNodeRealConnect', request),
  HTTPProxy: (request: R.HTTPProxyRequest) => record<R.HTTPProxyResponse>('HTTPProxy', request),
  GetOSSConfig: (request: { oss_urls: string[] }) => record<R.GetOSSConfigResponse>('GetOSSConfig', request),
  GetOfficialAppsConfig: (request: { urls: string[] }) =>
    record<R.GetOfficialAppsConfigResponse>('GetOfficialAppsConfig', request),
  GetVersion: () => value<string>('GetVersion', ''),
  GetPlatform: () => value<R.Platform>('GetPlatform', {}),
  ShowWindow: () => action('ShowWindow'),
  Quit: () => action('Quit'),
  // Beyond the page's basic set: the window's own calls and the live rate.
  WindowShow: () => action('WindowShow'),
  WindowHide: () => action('WindowHide'),
  WindowSetSize: (width: number, height: number) => action('WindowSetSize', { width, height }),
  GetTrafficRate: () => record<R.TrafficRate>('GetTrafficRate'),
  SetAllowLAN: (allow: boolean) => record<R.LanAccessResponse>('SetAllowLAN', allow),
  SetStartAtLogin: (enable: boolean) => record<R.StartAtLoginResponse>('SetStartAtLogin', enable),
}

export function inClient(): boolean {
  return bridgeTransport().available
}
