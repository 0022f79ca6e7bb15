// Choosing and changing the interface language.
import { readAppSettings, updateAppSettings } from "../settings/appSettings";
import { useAppStore } from "../stores/app";
import { i18n } from "./index";
import { LOCALE_STORAGE_KEY, LOCALES, type Locale } from "./languages";

let changeCounter = 0;

function remember(code: Locale): void {
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // storage unavailable: the choice still applies for the page
  }
}

function apply(code: Locale): void {
  void i18n().changeLanguage(code);
  useAppStore.getState().setLocaleValue(code);
}

/** Explicit change (the language menu): applied at once, stored on the machine and in the account. */
export async function setLocale(code: Locale): Promise<void> {
  changeCounter++;
  apply(code);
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
  if (code !== i18n().language) apply(code as Locale);
  remember(code as Locale);
}
