// A node's country, read from the first two letters of its name, and the
// flag image that shows it.

// Names providers use that are not ISO 3166 codes.
const ALIASES: Record<string, string> = { UK: 'GB', EN: 'GB' }

export function countryOfName(name: string): string {
  const prefix = name.slice(0, 2)
  if (!/^[A-Za-z]{2}$/.test(prefix)) return ''
  return prefix.toUpperCase()
}

// The flag of no country in particular.
export const NEUTRAL_FLAG = '/flags/xx.svg'

export function flagPath(country: string, known: (code: string) => boolean = isFlagCode): string {
  const code = (ALIASES[country] ?? country).toLowerCase()
  return known(code) ? `/flags/${code}.svg` : NEUTRAL_FLAG
}

// The flags the bundle carries: ISO 3166-1 alpha-2 codes and the EU.
const FLAG_CODES = new Set(
  ('ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw ' +
    'by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg eh er es et fi ' +
    'fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie il im in ' +
    'io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me ' +
    'mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf ' +
    'pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv ' +
    'sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug um us uy uz va vc ve vg vi vn vu wf ws xk ' +
    'ye yt za zm zw eu').split(' '),
)

export function isFlagCode(code: string): boolean {
  return FLAG_CODES.has(code)
}
