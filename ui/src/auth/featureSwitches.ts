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

/** The backend's own choice for each switch a profile leaves out. */
export const FEATURE_DEFAULTS: Readonly<FeatureSwitches> = {
  sale: true,
  "chat-relay": true,
  "combat-heal": true,
  "archmonster-capture": true,
  dungeons: false,
  "zaap-tour": false,
  "combat-challenges": false,
  "boss-capture": false,
};

/** The switches every start sends: the profile's, laid over the backend's defaults. */
export const effectiveSwitches = (own: FeatureSwitches | null | undefined): FeatureSwitches => ({ ...FEATURE_DEFAULTS, ...(own ?? {}) });

/** Whether a feature is open with these switches (an unknown name is closed). */
export const featureOpenIn = (own: FeatureSwitches | null | undefined, name: string): boolean => effectiveSwitches(own)[name] === true;
