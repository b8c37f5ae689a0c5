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
  // the constructor, before the page sets onmessage). Read with patterns,
  // not parsed, so that thousands of calls add little to the page's tasks:
  // calls start {"id":N,"method":"NAME"; answers start {"id":N, or end
  // ,"id":N} when they carry an error (the client writes keys in order).
  const NativeSocket = window.WebSocket
  const pending = new Map()
  window.WebSocket = class extends NativeSocket {
    constructor(...args) {
      super(...args)
      this.addEventListener('message', (event) => {
        const at = performance.now()
        const text = String(event.data)
        const id = (/^\{"id":(\d+)/.exec(text) ?? /,"id":(\d+)\}$/.exec(text))?.[1]
        const call = id && pending.get(id)
        if (!call) return
        pending.delete(id)
        call.answered = at
        call.bytes = text.length
        call.timedOut = text.includes('"message":"timeout"')
      })
    }
    send(data) {
      const found = typeof data === 'string' && /^\{"id":(\d+),"method":"([^"]+)"/.exec(data)
      if (found) {
        const call = { method: found[2], sent: performance.now() }
        pending.set(found[1], call)
        probe.calls.push(call)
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
