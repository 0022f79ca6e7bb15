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
