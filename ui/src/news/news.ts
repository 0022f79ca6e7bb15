// Product news: fetched every 30 minutes for the signed-in account, shown one at a time when the
// user is idle on the map, marked seen per account.
import { API_BASE } from "../config";
import { fetchWithTimeout } from "../service/http";

export const KNOWN_VIDEOS = ["pell-mora-promo", "pm-remote-promo"] as const;
export interface NewsContent {
  title: string;
  lead: string;
  imageUrl?: string;
  features: { icon: string; title: string; text: string }[];
  cta: string;
}
export interface NewsItem {
  key: string;
  ctaUrl: string;
  video: string | null;
  content: Record<string, NewsContent>;
}

/** Keeps the well-formed items; an unknown video becomes null. */
export function readNews(body: unknown): NewsItem[] {
  const items = body && typeof body === "object" && Array.isArray((body as { items?: unknown }).items) ? ((body as { items: unknown[] }).items) : [];
  return items.flatMap((raw) => {
    const i = raw as Partial<NewsItem> & { video?: unknown };
    if (typeof i?.key !== "string" || typeof i.ctaUrl !== "string" || !i.content || typeof i.content !== "object" || Array.isArray(i.content)) return [];
    if (i.video !== null && i.video !== undefined && typeof i.video !== "string") return [];
    const video = typeof i.video === "string" && (KNOWN_VIDEOS as readonly string[]).includes(i.video) ? i.video : null;
    return [{ key: i.key, ctaUrl: i.ctaUrl, content: i.content, video }];
  });
}

export async function fetchNews(): Promise<NewsItem[]> {
  return fetchWithTimeout(`${API_BASE}/news`, {}, 30_000, async (r) => {
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return readNews(await r.json());
  });
}

export const seenKey = (accountId: string) => `pmr.news.seen.${accountId}`;
export function seenList(storage: Pick<Storage, "getItem">, accountId: string): string[] {
  const parsed: unknown = JSON.parse(storage.getItem(seenKey(accountId)) ?? "[]");
  return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === "string") : [];
}
export function markSeen(storage: Pick<Storage, "getItem" | "setItem">, accountId: string, key: string): void {
  try {
    const list = seenList(storage, accountId);
    if (!list.includes(key)) storage.setItem(seenKey(accountId), JSON.stringify([...list, key]));
  } catch (err) {
    console.warn("⚠️ [productNews] mémoire des nouveautés vues illisible :", err);
  }
}

/** The item's content in the interface language, else English, else French. */
export const contentFor = (item: NewsItem, lang: string): NewsContent | undefined => item.content[lang] ?? item.content.en ?? item.content.fr;

/** A link of the maker's site gets the interface language as its first path segment. */
export function localisedUrl(url: string, lang: string, siteHost = "pellmora.app"): string {
  try {
    const u = new URL(url);
    if (u.hostname !== siteHost && !u.hostname.endsWith(`.${siteHost}`)) return url;
    u.pathname = u.pathname.replace(/^\/[a-z]{2}(?=\/|$)/, `/${lang}`);
    return u.toString();
  } catch {
    return url;
  }
}

export interface ShowConditions {
  pending: number;
  busy: boolean;
  screen: string;
  arrivalSettled: boolean;
  otherDialog: boolean;
  welcomeDueOrShown: boolean;
  lastActivityMs: number;
  now: number;
}
/** Whether the first pending item may show now. */
export const mayShowNews = (c: ShowConditions): boolean =>
  c.pending > 0 && !c.busy && c.screen === "map" && c.arrivalSettled && !c.otherDialog && !c.welcomeDueOrShown && c.now - c.lastActivityMs <= 60_000;

export const welcomeKey = (accountId: string) => `pellmora_welcome_v2_${accountId}`;
/** The welcome dialog is due once per account on this machine; a storage error counts as not due. */
export function welcomeEligible(storage: Pick<Storage, "getItem">, accountId: string | null, closedThisPage: readonly string[]): boolean {
  if (!accountId || closedThisPage.includes(accountId)) return false;
  try {
    return storage.getItem(welcomeKey(accountId)) === null;
  } catch {
    return false;
  }
}

/** The video sources: UHD first above 2,400 device pixels, then the three 1080p variants. */
export function videoSources(base: string, version: number, widthCss: number, ratio: number): string[] {
  const variants = widthCss * ratio > 2400 ? ["2160p-av1", "1080p-av1", "1080p-hevc", "1080p-h264"] : ["1080p-av1", "1080p-hevc", "1080p-h264"];
  return variants.map((v) => `${base}-${v}.mp4?v=${version}`);
}
