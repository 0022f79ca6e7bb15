// The account's feature switches, as the service's profile gives them: a map of feature name to
// on/off, passed to every bot start. Absent means "the backend's defaults" (sent as null).

export type FeatureSwitches = Record<string, boolean>;

/**
 * The switches of a profile answer: a plain object whose every value is a boolean; anything else
 * is dropped with a warning (the backend would refuse every start with it), absent is null.
 */
export function readFeatureSwitches(value: unknown): FeatureSwitches | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "object" || Array.isArray(value) || !Object.values(value).every((v) => typeof v === "boolean")) {
    console.warn("⚠️ Interrupteurs de fonctionnalités du profil illisibles, valeurs par défaut du moteur :", value);
    return null;
  }
  return { ...(value as FeatureSwitches) };
}

/** The features the run keeps without a switch saying otherwise; every other feature is off. */
const OPEN_BY_DEFAULT = new Set(["sale", "chat-relay", "combat-heal", "archmonster-capture"]);

/** Whether the run keeps a feature's choices: the account's switch when it holds one, else the run's default. */
export function isFeatureOpen(switches: FeatureSwitches | null | undefined, name: string): boolean {
  const v = switches?.[name];
  return typeof v === "boolean" ? v : OPEN_BY_DEFAULT.has(name);
}
