// The client's error codes, and its messages a person sees most, as texts
// in the page's language. Anything else is shown as the client said it.

import { i18n } from '@/i18n'

const CODES: Record<string, string> = {
  ERR_SERVICE_MISSING_OR_CORRUPTED: 'errors.serviceMissing',
  ERR_SERVICE_NOT_READY: 'errors.serviceNotReady',
  ERR_SERVICE_CLIENT_NOT_INITIALIZED: 'errors.serviceClientMissing',
  ERR_CONFIG_LOAD_FAILED: 'errors.configLoadFailed',
  AUTH_REQUIRED: 'errors.authRequired',
  NO_SUBSCRIPTION: 'errors.noSubscription',
}

// The sign-in's own messages, which the client words in Chinese.
const CLIENT_MESSAGES: Record<string, string> = {
  邮箱或密码错误: 'errors.wrongCredentials',
  '密码错误次数过多，请 60 分钟后再试': 'errors.tooManyAttempts',
  '请求过于频繁，请稍后再试': 'errors.tooManyRequests',
  '服务不可用，请检查网络连接': 'errors.serviceUnavailable',
  '载入配置文件失败，请重试或检查网络。': 'errors.configLoadFailed',
  密码不能为空: 'errors.passwordMissing',
  登录失败: 'errors.signInFailed',
  '请先登录并获取配置': 'errors.signInFirst',
  '未连接，请先连接后再切换模式': 'errors.notConnected',
}

// The client keeps TUN settings with the connection settings it writes at
// the first connect; before that there is nothing to change.
const TUN_BEFORE_FIRST_CONNECT = '设置 TUN 配置失败: 加载配置失败'

export function errorText(message: string | undefined, fallbackKey = 'errors.unknown'): string {
  if (!message) return i18n.global.t(fallbackKey)
  const text = message.trim()
  const key =
    CODES[text] ?? CLIENT_MESSAGES[text] ?? (text.startsWith(TUN_BEFORE_FIRST_CONNECT) ? 'errors.tunBeforeFirstConnect' : '')
  return key ? i18n.global.t(key) : message
}
