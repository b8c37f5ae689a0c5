// Installed in the page before its own scripts (playwright's addInitScript),
// for the page benchmarks only: the page's long tasks, its bridge calls with
// the time each was sent and answered, and the first frame painted after an
// element appears. Everything lands in window.__benchProbe.
;(() => {
  const probe = (window.__benchProbe = { longTasks: [], calls: [], painted: {} })

  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) probe.longTasks.push({ start: entry.startTime, duration: entry.duration })
  }).observe({ type: 'longtask', buffered: true })

  // The bridge is one WebSocket: note each call as it goes out, and its
  // answer before the page's own handler sees it (this listener is added in
  // the constructor, before the page sets onmessage).
  const NativeSocket = window.WebSocket
  const pending = new Map()
  window.WebSocket = class extends NativeSocket {
    constructor(...args) {
      super(...args)
      this.addEventListener('message', (event) => {
        const at = performance.now()
        let answer
        try {
          answer = JSON.parse(event.data)
        } catch {
          return
        }
        const call = pending.get(answer.id)
        if (!call) return
        pending.delete(answer.id)
        call.answered = at
        call.bytes = event.data.length
        call.message = answer.result && typeof answer.result.message === 'string' ? answer.result.message : undefined
      })
    }
    send(data) {
      try {
        const { id, method } = JSON.parse(data)
        const call = { method, sent: performance.now() }
        pending.set(id, call)
        probe.calls.push(call)
      } catch {
        // not a call
      }
      return super.send(data)
    }
  }

  // When `selector` first matches: the time it entered the document and the
  // time the frame showing it was painted (a task posted from the frame's
  // animation callback runs once that frame's rendering is done).
  probe.watchPaint = (name, selector) => {
    const seen = () => {
      const inDocument = performance.now()
      requestAnimationFrame(() => {
        const channel = new MessageChannel()
        channel.port1.onmessage = () => (probe.painted[name] = { inDocument, painted: performance.now() })
        channel.port2.postMessage(null)
      })
    }
    if (document.querySelector(selector)) return seen()
    const observer = new MutationObserver(() => {
      if (!document.querySelector(selector)) return
      observer.disconnect()
      seen()
    })
    observer.observe(document, { childList: true, subtree: true })
  }
})()
