// A page's data from the panel: loading, the error to show, and a way to
// load again.

import { ref, shallowRef, type Ref, type ShallowRef } from 'vue'

export interface Loaded<T> {
  data: ShallowRef<T | null>
  error: Ref<string>
  loading: Ref<boolean>
  reload: () => Promise<void>
}

export function useLoad<T>(load: () => Promise<T>, options: { immediate?: boolean } = {}): Loaded<T> {
  const data = shallowRef<T | null>(null)
  const error = ref('')
  const loading = ref(false)
  let latest = 0

  async function reload(): Promise<void> {
    const attempt = ++latest
    loading.value = true
    error.value = ''
    try {
      const value = await load()
      if (attempt === latest) data.value = value
    } catch (failure) {
      if (attempt === latest) error.value = (failure as Error).message || String(failure)
    } finally {
      if (attempt === latest) loading.value = false
    }
  }

  if (options.immediate !== false) void reload()
  return { data, error, loading, reload }
}
