// Texts of the traffic page.

export const en = {
  title: 'Traffic',
  nav: 'Traffic',
  description: 'What you used this month, day by day.',
  totals: 'This month',
  upload: 'Upload',
  download: 'Download',
  charged: 'Charged',
  chargedHint: 'Charged = (upload + download) × multiplier',
  chart: 'Traffic by day',
  chartAlt: 'Upload and download by day this month; the same figures are in the table below.',
  table: 'Traffic records of this month',
  date: 'Date',
  rate: 'Multiplier',
  none: 'No traffic recorded this month yet.',
  keptFor: 'The panel keeps the records of the current month.',
}

export const zh: typeof en = {
  title: '流量明细',
  nav: '流量明细',
  description: '本月每天的流量使用情况。',
  totals: '本月合计',
  upload: '上传',
  download: '下载',
  charged: '扣除流量',
  chargedHint: '扣除流量 =（上传 + 下载）× 倍率',
  chart: '每日流量',
  chartAlt: '本月每日上传与下载流量；下方表格列出相同数据。',
  table: '本月流量记录',
  date: '日期',
  rate: '倍率',
  none: '本月暂无流量记录。',
  keptFor: '面板仅保留当月的流量记录。',
}
