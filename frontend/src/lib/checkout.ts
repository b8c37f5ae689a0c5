// What /user/order/checkout answers, bare {type, data}: -1 the order is
// already paid or cost nothing and is opened; 0 a QR code's content to show;
// 1 a payment page's address to open in the system browser.

export type CheckoutStep =
  | { kind: 'done' }
  | { kind: 'qr'; content: string }
  | { kind: 'url'; url: string }

export class CheckoutAnswerError extends Error {}

export function checkoutStep(answer: unknown): CheckoutStep {
  const { type, data } = (answer && typeof answer === 'object' ? answer : {}) as { type?: unknown; data?: unknown }
  switch (Number(type)) {
    case -1:
      return { kind: 'done' }
    case 0:
      if (typeof data === 'string' && data.trim()) return { kind: 'qr', content: data.trim() }
      break
    case 1:
      // Only web addresses go to the browser; nothing that could run here.
      if (typeof data === 'string' && /^https?:\/\/\S+$/i.test(data.trim())) return { kind: 'url', url: data.trim() }
      break
  }
  throw new CheckoutAnswerError(JSON.stringify(answer ?? null).slice(0, 200))
}
