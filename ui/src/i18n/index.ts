// The text lookup: i18next over the five tables, French as the fallback.
import i18next, { type i18n as I18n } from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import { formattingLocale, LOCALES, type Locale } from "./languages";

export * from "./languages";

// Each table is two chunks of its own, its first part and the screens' sections (see
// screenSections.ts): the page loads the first part of the language in force before its first
// render, the screens' part with the screens after sign-in, and other languages when they are
// needed (a change of language, the five-language notifications).
export type Part = "first" | "screens";
export const TABLE_PARTS: Record<Locale, Record<Part, () => Promise<{ default: object }>>> = {
  fr: { first: () => import("virtual:texts/fr"), screens: () => import("virtual:texts/fr-screens") },
  en: { first: () => import("virtual:texts/en"), screens: () => import("virtual:texts/en-screens") },
  es: { first: () => import("virtual:texts/es"), screens: () => import("virtual:texts/es-screens") },
  de: { first: () => import("virtual:texts/de"), screens: () => import("virtual:texts/de-screens") },
  pt: { first: () => import("virtual:texts/pt"), screens: () => import("virtual:texts/pt-screens") },
};
const loaded: Partial<Record<Locale, object>> = {};
const loading: Partial<Record<`${Locale}/${Part}`, Promise<void>>> = {};
const instances = new Set<I18n>();
let screensWanted = false;

/** The tables loaded so far. */
export const loadedTables = (): Readonly<Partial<Record<Locale, object>>> => loaded;

/** Makes tables (or parts of them) known without loading them (the unit tests give all five at once). */
export function registerTables(tables: Partial<Record<Locale, object>>): void {
  for (const [code, table] of Object.entries(tables) as [Locale, object][]) {
    loaded[code] = { ...loaded[code], ...table };
    for (const instance of instances) instance.addResourceBundle(code, "translation", table, true, true);
  }
}

function loadPart(code: Locale, part: Part): Promise<void> {
  loading[`${code}/${part}`] ??= TABLE_PARTS[code][part]().then(
    (m) => registerTables({ [code]: m.default }),
    (err: unknown) => {
      delete loading[`${code}/${part}`];
      throw err;
    },
  );
  return loading[`${code}/${part}`]!;
}

/** Loads one language's table (once), with the screens' part once they are shown; every lookup created before it gets it too. */
export function loadTable(code: Locale): Promise<void> {
  if (!screensWanted) return loadPart(code, "first");
  return Promise.all([loadPart(code, "first"), loadPart(code, "screens")]).then(() => {});
}

/**
 * The screens' sections of the language in force (and of French, the fallback, in the
 * background), loaded before the screens after sign-in render; later languages come whole.
 */
export function loadScreenTexts(): Promise<void> {
  screensWanted = true;
  const code = i18n().language as Locale;
  if (code !== "fr") void loadPart("fr", "screens").catch(() => {});
  return loadTable(code);
}

/** Loads every table (texts written in the five languages at once). */
export const loadAllTables = (): Promise<void> => Promise.all(LOCALES.map(loadTable)).then(() => {});

export type TextValues = Record<string, unknown> & { count?: number };

export function createI18n(lng: Locale, tables: Partial<Record<Locale, object>> = loaded, forComponents = true): I18n {
  const instance = i18next.createInstance();
  instances.add(instance);
  // The components' lookup is the last instance given to react-i18next: only the page's own.
  if (forComponents) instance.use(initReactI18next);
  void instance.init({
    lng,
    fallbackLng: "fr",
    resources: Object.fromEntries(Object.entries(tables).map(([code, table]) => [code, { translation: table }])),
    initAsync: false,
    returnNull: false,
    interpolation: {
      // React renders texts as text; values are never markup nor templates.
      escapeValue: false,
      skipOnVariables: true,
      // No text refers to another key: nesting is off.
      nestingPrefix: "\u0000\u0000nest(",
      nestingSuffix: ")\u0000\u0000",
    },
  });
  return instance;
}

let current: I18n | undefined;

/** The page's lookup (created on first use with French until the entry sets the language). */
export function i18n(): I18n {
  current ??= createI18n("fr");
  return current;
}
export function setI18n(instance: I18n): void {
  current = instance;
}

const fixedLanguages: Partial<Record<Locale, I18n>> = {};

/**
 * Runs `write` with every `t` answering in `code` whatever the page's language (texts meant for
 * the maker's support, written in French). `write` is synchronous, so no render sees the swap;
 * the language's table must be loaded first (loadTable).
 */
export function inLanguage<R>(code: Locale, write: () => R): R {
  const fixed = (fixedLanguages[code] ??= createI18n(code, loaded, false));
  const page = i18n();
  current = fixed;
  try {
    return write();
  } finally {
    current = page;
  }
}

/**
 * The key of a plural text for `count`: the language's plural category, with "_zero" for 0 when
 * it exists and "_other" when the table has no variant for the category (a "_many" that most
 * texts leave out).
 */
export function pluralKey(instance: I18n, key: string, count: number): string {
  const lng = instance.language;
  if (count === 0 && instance.exists(`${key}_zero`)) return `${key}_zero`;
  const category = new Intl.PluralRules(formattingLocale(lng)).select(count);
  if (instance.exists(`${key}_${category}`)) return `${key}_${category}`;
  if (instance.exists(`${key}_other`)) return `${key}_other`;
  return key;
}

/** The text of `key` in the language in force, values inserted as they are. */
export function translate(instance: I18n, key: string, values?: TextValues): string {
  if (values && typeof values.count === "number") {
    // The variant is chosen here; i18next finds no further suffix and keeps it.
    return instance.t(pluralKey(instance, key, values.count), values as Record<string, unknown>) as string;
  }
  return instance.t(key, values as Record<string, unknown>) as string;
}

/** The raw text of a key (plural variant chosen), placeholders untouched. */
export function template(instance: I18n, key: string, count?: number): string {
  const k = typeof count === "number" ? pluralKey(instance, key, count) : key;
  return instance.t(k, { skipInterpolation: true }) as string;
}

export const t = (key: string, values?: TextValues): string => translate(i18n(), key, values);

/** `t` for components: re-renders when the language changes. */
export function useT(): (key: string, values?: TextValues) => string {
  const { i18n: instance } = useTranslation();
  return (key, values) => translate(instance, key, values);
}
