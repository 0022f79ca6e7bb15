// The messages of session notifications, written in the five languages at once from the text
// tables: every text is an object with one string per language.
import { createI18n, loadAllTables, LOCALES, translate, type TextValues } from "../i18n";
import type { Message } from "./delivery";
import { timeOf, type LotSale } from "./kinds";

type I18n = ReturnType<typeof createI18n>;
let tables: Record<string, I18n> | null = null;
function lookups(): Record<string, I18n> {
  tables ??= Object.fromEntries(LOCALES.map((code) => [code, createI18n(code)]));
  return tables;
}

/** The five tables, loaded before the first message is written (the map screen asks for them once it shows). */
export const prepareMessages = (): Promise<void> => loadAllTables();

/** One text in every language (values may depend on the language's own texts). */
export function texts(key: string, values?: TextValues | ((inLanguage: (k: string) => string, code: string) => TextValues)): Record<string, string> {
  return Object.fromEntries(
    Object.entries(lookups()).map(([code, i]) => [code, translate(i, key, typeof values === "function" ? values((k) => translate(i, k), code) : values)]),
  );
}
/** The same text in every language (names, figures). */
export const same = (text: string): Record<string, string> => Object.fromEntries(LOCALES.map((code) => [code, text]));

/** A phone text: control characters replaced by spaces, trimmed, cut with "…". */
export function phoneText(s: string, max: number): string {
  // eslint-disable-next-line no-control-regex
  const clean = s.replace(/[\u0000-\u001f\u007f]/g, " ").trim();
  return clean.length <= max ? clean : `${clean.slice(0, max - 1).trimEnd()}…`;
}
function phone(title: Record<string, string>, body: Record<string, string>, shortTitle: Record<string, string>) {
  const out = { title: {} as Record<string, string>, body: {} as Record<string, string> };
  for (const code of Object.keys(title)) {
    const long = title[code]!.length > 28;
    out.title[code] = phoneText(long ? shortTitle[code]! : title[code]!, 28);
    out.body[code] = phoneText(long ? `${title[code]} — ${body[code]}` : body[code]!, 80);
  }
  return out;
}

export interface RecapFacts {
  sessionId: string;
  type: "sequence" | "circuit";
  name: string;
  status: string;
  endedAt: number;
  playedS: number;
  kamasObtained: number;
  kamasSpent: number;
  experience: number;
  combats: number;
}

export const kamas = (n: number) => Math.round(n).toLocaleString("fr-FR");
export const duration = (s: number) => `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, "0")}`;
const timeLabel = (at: number) => ({ at, label: texts("sessionNotifications.dayMonth", { date: new Date(at).toISOString().slice(0, 10) }) });

/** The recap of an ended session. */
export function recapMessage(r: RecapFacts): Message {
  const perHour = r.playedS > 0 ? (3600 * r.kamasObtained) / r.playedS : 0;
  const title = texts("sessionNotifications.recap.title");
  const route = texts(r.type === "circuit" ? "sessionNotifications.route.circuit" : "sessionNotifications.route.sequence", { name: r.name });
  return {
    header: { tag: texts(`sessionNotifications.status.${r.status === "completed" ? "completed" : "stopped"}`), title, route, context: [], time: timeLabel(r.endedAt) },
    blocks: [
      {
        type: "tiles",
        tiles: [
          { icon: "kamas", label: texts("sessionNotifications.recap.kamasObtained"), value: kamas(r.kamasObtained), sub: texts("sessionNotifications.recap.perHour", { value: kamas(perHour) }) },
          { icon: "spent", label: texts("sessionNotifications.recap.kamasSpent"), value: kamas(r.kamasSpent) },
          { icon: "xp", label: texts("sessionNotifications.recap.experience"), value: kamas(r.experience) },
        ],
      },
      {
        type: "stats",
        items: [
          { icon: "clock", label: texts("sessionNotifications.recap.played"), value: duration(r.playedS) },
          { icon: "swords", label: texts("sessionNotifications.recap.combats"), value: String(r.combats) },
        ],
      },
    ],
    phone: phone(
      Object.fromEntries(Object.entries(route).map(([c, v]) => [c, `${title[c]} · ${v}`])),
      texts("sessionNotifications.phone.recapBody", { kamas: kamas(r.kamasObtained), duration: duration(r.playedS) }),
      title,
    ),
  };
}

/** A run waiting for the player: the interruption's title as tag, its finding and its steps. */
export function waitingMessage(w: { titleKey: string; findingKey: string; findingValues?: TextValues; stepKeys: string[]; at: number; coords: [number, number] | null }): Message {
  const tag = texts(w.titleKey);
  const finding = texts(w.findingKey, w.findingValues);
  return {
    header: { tag, title: texts("sessionNotifications.waiting.title"), context: [], time: timeLabel(w.at) },
    blocks: [
      { type: "paragraph", text: finding },
      ...(w.coords ? [{ type: "details", rows: [{ label: texts("sessionNotifications.waiting.position"), value: w.coords.join(",") }] }] : []),
      ...(w.stepKeys.length ? [{ type: "steps", title: texts("interrupt.toResume"), steps: w.stepKeys.map((k) => texts(k, (own) => ({ continue: own("execution.continue") }))) }] : []),
    ],
    phone: phone(tag, texts("sessionNotifications.phone.waitingBody"), texts("sessionNotifications.waiting.title")),
  };
}

/** "Séquence {{name}}" or "Circuit {{name}}" in every language. */
export const routeText = (type: unknown, name: string): Record<string, string> =>
  texts(type === "circuit" ? "sessionNotifications.route.circuit" : "sessionNotifications.route.sequence", { name });

/** Progress, rare moments and the planning recap: a title and a paragraph. */
export type ShortKind = "progress" | "levelUp" | "levelUpSince" | "record" | "yieldRise" | "yieldDrop" | "bestDay" | "dungeon" | "hunt" | "archmonster" | "archmonsterPriced" | "planning";
export function shortMessage(kind: ShortKind, at: number, values: (code: string) => TextValues = () => ({}), route?: Record<string, string>): Message {
  const titleKey = `sessionNotifications.phone.${kind.replace(/(Since|Priced)$/, "")}Title`;
  const title = texts(titleKey, (_own, code) => values(code));
  const body = texts(`sessionNotifications.phone.${kind}Body`, (_own, code) => values(code));
  return {
    header: { tag: texts("sessionNotifications.tag"), title, ...(route ? { route } : {}), context: [], time: timeLabel(at) },
    blocks: [{ type: "paragraph", text: body }],
    phone: phone(title, body, texts("sessionNotifications.tag")),
  };
}

/** The lots sold since the session's start: count, kamas, average listing time, one row per item and lot size. */
export function salesMessage(s: { sales: readonly LotSale[]; names: ReadonlyMap<number, Record<string, string>>; route?: Record<string, string>; at: number }): Message {
  const total = s.sales.reduce((a, x) => a + x.price, 0);
  const listed = s.sales.map((x) => (x.listedAt ? (timeOf(x.soldAt) - timeOf(x.listedAt)) / 1000 : NaN)).filter((v) => Number.isFinite(v) && v >= 0);
  const rows = new Map<string, { itemId: number; quantity: number; count: number; kamas: number }>();
  for (const x of s.sales) {
    const k = `${x.itemId}:${x.quantity}`;
    const row = rows.get(k) ?? { itemId: x.itemId, quantity: x.quantity, count: 0, kamas: 0 };
    row.count++;
    row.kamas += x.price;
    rows.set(k, row);
  }
  const title = texts("sessionNotifications.sales.title");
  const lots = texts("sessionNotifications.sales.lotsSold", { value: s.sales.length });
  return {
    header: { tag: texts("sessionNotifications.sales.tag"), title, ...(s.route ? { route: s.route } : {}), context: [], time: timeLabel(s.at) },
    blocks: [
      {
        type: "tiles",
        tiles: [
          { icon: "lots", label: texts("sessionNotifications.sales.lots"), value: lots },
          { icon: "kamas", label: texts("sessionNotifications.sales.kamas"), value: kamas(total), accent: true },
          ...(listed.length ? [{ icon: "clock", label: texts("sessionNotifications.sales.listingTime"), value: duration(listed.reduce((a, b) => a + b, 0) / listed.length) }] : []),
        ],
      },
      {
        type: "details",
        rows: [...rows.values()].map((r) => ({
          label: s.names.get(r.itemId) ?? texts("sessionNotifications.sales.item", { id: r.itemId }),
          value: texts("sessionNotifications.sales.row", { lots: r.count, quantity: r.quantity, kamas: kamas(r.kamas) }),
        })),
      },
    ],
    phone: phone(title, texts("sessionNotifications.phone.salesBody", { value: s.sales.length, kamas: kamas(total) }), texts("sessionNotifications.sales.tag")),
  };
}

/** A journal alert: the entry's text (at most 600 characters) under its category. */
export function alertMessage(a: { category: string; text: Record<string, string>; at: number }): Message {
  const title = texts("sessionNotifications.alert.title");
  const text = Object.fromEntries(Object.entries(a.text).map(([code, v]) => [code, v.length > 600 ? `${v.slice(0, 599)}…` : v]));
  return {
    header: { tag: texts(`journal.overlay.categories.${a.category}`), title, context: [], time: timeLabel(a.at) },
    blocks: [{ type: "paragraph", text }],
    phone: phone(title, text, title),
  };
}
