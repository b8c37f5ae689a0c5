import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { countryOfName, flagPath, isFlagCode } from '@/lib/country'

// The folder the bundle's flags/<code>.svg files are taken from.
const FLAG_FOLDER = fileURLToPath(new URL('../node_modules/flag-icons/flags/4x3/', import.meta.url))

describe('countryOfName', () => {
  it.each([
    ['HK 香港 01', 'HK'],
    ['us-west Los Angeles', 'US'],
    ['Jp Tokyo', 'JP'],
    ['SG', 'SG'],
    ['UK London', 'UK'],
    ['DEU Frankfurt', 'DE'],
    ['香港 01', ''],
    ['🇭🇰 Hong Kong', ''],
    ['H1 node', ''],
    ['1HK', ''],
    [' HK', ''],
    ['H', ''],
    ['', ''],
    ['ÄG Zürich', ''],
    ['ＨＫ 全角', ''],
    ['ıN dotless', ''],
  ])('%j → %j', (name, country) => {
    expect(countryOfName(name)).toBe(country)
  })
})

describe('flagPath', () => {
  it.each([
    ['US', '/flags/us.svg'],
    ['HK', '/flags/hk.svg'],
    ['UK', '/flags/gb.svg'],
    ['EN', '/flags/gb.svg'],
    ['EU', '/flags/eu.svg'],
    ['ZZ', '/flags/xx.svg'],
    ['', '/flags/xx.svg'],
  ])('%j → %s', (country, path) => {
    expect(flagPath(country)).toBe(path)
  })

  it('asks the given lookup for the lower-case code', () => {
    const asked: string[] = []
    const path = flagPath('TW', (code) => (asked.push(code), false))
    expect(asked).toEqual(['tw'])
    expect(path).toBe('/flags/xx.svg')
  })

  it('names only flags the bundle carries, and the neutral one', () => {
    const codes = [...'abcdefghijklmnopqrstuvwxyz'].flatMap((a) => [...'abcdefghijklmnopqrstuvwxyz'].map((b) => a + b))
    const paths = new Set(codes.map((code) => flagPath(code.toUpperCase())))
    const missing = [...paths].filter((path) => !existsSync(FLAG_FOLDER + path.replace('/flags/', '')))
    expect(missing).toEqual([])
    expect(codes.filter(isFlagCode).length).toBeGreaterThan(240)
  })
})
