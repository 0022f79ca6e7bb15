// The five tables at once, for the checks that read them all (parity, unit tests). The page
// itself loads them one by one (see loadTable).
import de from "./locales/de.json";
import en from "./locales/en.json";
import es from "./locales/es.json";
import fr from "./locales/fr.json";
import pt from "./locales/pt.json";

export const TABLES = { fr, en, es, de, pt } as const;
