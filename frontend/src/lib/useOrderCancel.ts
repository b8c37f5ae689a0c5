// Cancelling a pending order after asking: the order asked about, the
// request in flight and the panel's refusal.

import { ref, shallowRef } from 'vue'
import { panel } from '@/panel'
import type { PanelOrder } from './orders'

export function useOrderCancel(onCancelled: (order: PanelOrder) => void | Promise<void>) {
  const target = shallowRef<PanelOrder | null>(null)
  const busy = ref(false)
  const error = ref('')

  function ask(order: PanelOrder) {
    error.value = ''
    target.value = order
  }

  function close() {
    if (!busy.value) target.value = null
  }

  async function confirm() {
    const order = target.value
    if (!order) return
    busy.value = true
    error.value = ''
    try {
      await panel.post('/user/order/cancel', { trade_no: order.trade_no })
      target.value = null
      await onCancelled(order)
    } catch (failure) {
      error.value = (failure as Error).message
    } finally {
      busy.value = false
    }
  }

  return { target, busy, error, ask, close, confirm }
}
