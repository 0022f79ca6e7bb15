// The five interface languages, their display names and formatting locales.

export const LOCALES = ["fr", "en", "es", "de", "pt"] as const;
export type Locale = (typeof LOCALES)[number];

export const LOCALE_NAMES: Record<Locale, string> = {
  fr: "Français",
  en: "English",
  es: "Español",
  de: "Deutsch",
  pt: "Português (Brasil)",
};

const FORMATTING: Record<Locale, string> = { fr: "fr-FR", en: "en-US", es: "es-ES", de: "de-DE", pt: "pt-BR" };

export const LOCALE_STORAGE_KEY = "pellmora.locale.v1";

/** Any language tag → one of the five codes, or undefined. */
export function normalizeLocale(value: unknown): Locale | undefined {
  if (typeof value !== "string") return undefined;
  const head = value.trim().toLowerCase().split(/[-_]/)[0];
  return (LOCALES as readonly string[]).includes(head ?? "") ? (head as Locale) : undefined;
}

export function formattingLocale(code: string): string {
  return FORMATTING[code as Locale] ?? "fr-FR";
}

/** The language at start: the stored choice, else the first supported system language, else French. */
export function initialLocale(storage: Pick<Storage, "getItem"> | undefined, systemLanguages: readonly string[]): Locale {
  try {
    const stored = storage?.getItem(LOCALE_STORAGE_KEY);
    if (stored && (LOCALES as readonly string[]).includes(stored)) return stored as Locale;
  } catch {
    // storage unavailable: the system list decides
  }
  for (const lang of systemLanguages) {
    const code = normalizeLocale(lang);
    if (code) return code;
  }
  return "fr";
}
