import { afterEach, describe, expect, it, vi } from 'vitest'
import { fieldErrors } from '@/lib/fieldErrors'
import { idFromQuery } from '@/lib/queryId'
import { startPolling } from '@/lib/usePolling'
import { PanelError } from '@/panel/request'

describe('fieldErrors', () => {
  it.each([
    [
      'the validation answer, first text of each field',
      new PanelError('工单主题不能为空 (and 1 more error)', 422, {
        message: '工单主题不能为空 (and 1 more error)',
        errors: { subject: ['工单主题不能为空'], level: ['工单等级参数有误', 'second'] },
      }),
      { subject: '工单主题不能为空', level: '工单等级参数有误' },
    ],
    ['a fail envelope', new PanelError('存在未关闭的工单', 400, { status: 'fail', message: '存在未关闭的工单' }), {}],
    ['errors as a list', new PanelError('x', 422, { errors: ['a'] }), {}],
    ['a field with a text instead of a list, and one with nothing', new PanelError('x', 422, { errors: { a: 'text', b: [] } }), { a: 'text' }],
    ['an error that is not the panel’s', new Error('network'), {}],
  ])('%s', (_, failure, texts) => {
    expect(fieldErrors(failure)).toEqual(texts)
  })
})

describe('idFromQuery', () => {
  it.each([
    ['12', 12],
    [' 7 ', 7],
    [['3', '4'], 3],
    ['0', null],
    ['-1', null],
    ['1.5', null],
    ['12abc', null],
    ['', null],
    [undefined, null],
    [null, null],
    ['12345678901', null],
  ])('%j → %j', (query, id) => {
    expect(idFromQuery(query)).toBe(id)
  })
})

describe('startPolling', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('runs the task each interval after the last run ended, never two at once, until stopped', async () => {
    vi.useFakeTimers()
    let running = 0
    let most = 0
    let runs = 0
    const finish: (() => void)[] = []
    const stop = startPolling(
      () =>
        new Promise<void>((resolve) => {
          runs += 1
          running += 1
          most = Math.max(most, running)
          finish.push(() => {
            running -= 1
            resolve()
          })
        }),
      1000,
    )
    expect(runs).toBe(0)
    await vi.advanceTimersByTimeAsync(1000)
    expect(runs).toBe(1)
    // The first run is still going: no second one however long it takes.
    await vi.advanceTimersByTimeAsync(5000)
    expect(runs).toBe(1)
    finish.shift()?.()
    await vi.advanceTimersByTimeAsync(999)
    expect(runs).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(runs).toBe(2)
    finish.shift()?.()
    stop()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(runs).toBe(2)
    expect(most).toBe(1)
  })

  it('goes on after a failed run', async () => {
    vi.useFakeTimers()
    const task = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(true)
    const stop = startPolling(task, 100)
    await vi.advanceTimersByTimeAsync(300)
    stop()
    expect(task).toHaveBeenCalledTimes(3)
  })
})
