// Knowledge-base answers of the panel (/user/knowledge/fetch).

export interface ArticleSummary {
  id: number
  category: string
  title: string
  updated_at: number
}

export interface Article extends ArticleSummary {
  body: string | null
}

export interface ArticleGroup {
  category: string
  articles: ArticleSummary[]
}

function isArticle(value: unknown): value is ArticleSummary {
  return !!value && typeof value === 'object' && !Array.isArray(value) && 'id' in value && 'title' in value
}

function byCategory(articles: ArticleSummary[]): ArticleGroup[] {
  const groups = new Map<string, ArticleSummary[]>()
  for (const article of articles) {
    const category = String(article.category ?? '')
    groups.set(category, [...(groups.get(category) ?? []), article])
  }
  return [...groups].map(([category, list]) => ({ category, articles: list }))
}

// The list answer is an object keyed by category, or [] when nothing
// matched. Categories named 0, 1, … make PHP send that object as a list of
// lists, which is grouped again by each article's category.
export function groupArticles(answer: unknown): ArticleGroup[] {
  if (Array.isArray(answer)) return byCategory(answer.flat().filter(isArticle))
  if (!answer || typeof answer !== 'object') return []
  return Object.entries(answer as Record<string, unknown>)
    .map(([category, list]) => ({ category, articles: (Array.isArray(list) ? list : []).filter(isArticle) }))
    .filter((group) => group.articles.length > 0)
}
