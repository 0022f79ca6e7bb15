// The messages of session notifications, written in the five languages at once from the text
// tables: every text is an object with one string per language.
import { createI18n, LOCALES, translate, type TextValues } from "../i18n";
import type { Message } from "./delivery";

type I18n = ReturnType<typeof createI18n>;
let tables: Record<string, I18n> | null = null;
function lookups(): Record<string, I18n> {
  tables ??= Object.fromEntries(LOCALES.map((code) => [code, createI18n(code)]));
  return tables;
}

/** One text in every language (values may depend on the language's own texts). */
export function texts(key: string, values?: TextValues | ((inLanguage: (k: string) => string) => TextValues)): Record<string, string> {
  return Object.fromEntries(
    Object.entries(lookups()).map(([code, i]) => [code, translate(i, key, typeof values === "function" ? values((k) => translate(i, k)) : values)]),
  );
}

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

const kamas = (n: number) => Math.round(n).toLocaleString("fr-FR");
const duration = (s: number) => `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, "0")}`;

/** The recap of an ended session. */
export function recapMessage(r: RecapFacts): Message {
  const perHour = r.playedS > 0 ? (3600 * r.kamasObtained) / r.playedS : 0;
  const title = texts("sessionNotifications.recap.title");
  const route = texts(r.type === "circuit" ? "sessionNotifications.route.circuit" : "sessionNotifications.route.sequence", { name: r.name });
  return {
    header: { tag: texts(`sessionNotifications.status.${r.status === "completed" ? "completed" : "stopped"}`), title, route, context: [], time: { at: r.endedAt, label: texts("sessionNotifications.dayMonth", { date: new Date(r.endedAt).toISOString().slice(0, 10) }) } },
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
    header: { tag, title: texts("sessionNotifications.waiting.title"), context: [], time: { at: w.at, label: texts("sessionNotifications.dayMonth", { date: new Date(w.at).toISOString().slice(0, 10) }) } },
    blocks: [
      { type: "paragraph", text: finding },
      ...(w.coords ? [{ type: "details", rows: [{ label: texts("sessionNotifications.waiting.position"), value: w.coords.join(",") }] }] : []),
      ...(w.stepKeys.length ? [{ type: "steps", title: texts("interrupt.toResume"), steps: w.stepKeys.map((k) => texts(k, (own) => ({ continue: own("execution.continue") }))) }] : []),
    ],
    phone: phone(tag, texts("sessionNotifications.phone.waitingBody"), texts("sessionNotifications.waiting.title")),
  };
}
