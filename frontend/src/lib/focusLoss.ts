// Whether the window lost focus within a while after asking the system to
// open another app: when an app takes the link, its window comes to the
// front; when none is installed, nothing happens and the focus stays.

export interface FocusSource {
  addEventListener: (type: 'blur', listener: () => void) => void
  removeEventListener: (type: 'blur', listener: () => void) => void
  hasFocus: () => boolean
}

export function focusLostWithin(source: FocusSource, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    let lost = false
    const onBlur = () => (lost = true)
    source.addEventListener('blur', onBlur)
    setTimeout(() => {
      source.removeEventListener('blur', onBlur)
      resolve(lost || !source.hasFocus())
    }, ms)
  })
}
