// Choosing and changing the interface language.
import { readAppSettings, updateAppSettings } from "../settings/appSettings";
import { useAppStore } from "../stores/app";
import { i18n, loadTable } from "./index";
import { LOCALE_STORAGE_KEY, LOCALES, type Locale } from "./languages";

let changeCounter = 0;

function remember(code: Locale): void {
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // storage unavailable: the choice still applies for the page
  }
}

/**
 * Switches once the language's table is there, unless a later change came meanwhile (a table that
 * cannot load keeps the language in force). Answers whether it switched.
 */
async function apply(code: Locale, ticket: number): Promise<boolean> {
  await loadTable(code);
  if (changeCounter !== ticket) return false;
  if (code !== i18n().language) await i18n().changeLanguage(code);
  useAppStore.getState().setLocaleValue(code);
  return true;
}

/** Explicit change (the language menu): applied at once, stored on the machine and in the account. */
export async function setLocale(code: Locale): Promise<void> {
  const ticket = ++changeCounter;
  try {
    if (!(await apply(code, ticket))) return;
  } catch (err) {
    console.error("❌ Table de textes illisible :", err);
    return;
  }
  remember(code);
  try {
    await updateAppSettings((current) => ({ ...current, locale: code }));
  } catch (err) {
    console.error("❌ Échec de l'enregistrement de la langue de l'interface", err);
  }
}

/** Re-applies the account's language, unless the user changed the language meanwhile. */
export async function applyAccountLocale(): Promise<void> {
  const seen = changeCounter;
  const settings = await readAppSettings();
  const code = settings?.locale;
  if (typeof code !== "string" || !(LOCALES as readonly string[]).includes(code) || changeCounter !== seen) return;
  if (!(await apply(code as Locale, seen))) return;
  remember(code as Locale);
}
