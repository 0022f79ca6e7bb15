// The settings snapshot sent with the reports: the application settings, the global bot options,
// the game-file diagnostics and the monitor's HDR state, with every secret left out.
import { backendApi } from "../api/backend";
import { accepted } from "../dofus/gameFiles";
import { navigationBindings } from "../dofus/navigationBindings";
import { readAppSettings } from "../settings/appSettings";
import { loadSettingsOrFail } from "../settings/entitySettings";

// credentials of the dedicated addresses, tokens and the device id never leave in a report
const SECRET = /pass(word)?|secret|token|credential|user_?name|login|device_?id|^auth|apikey|api_key/i;

/** A copy without the members whose names read as secrets (at any depth). */
export function withoutSecrets(value: unknown, depth = 0): unknown {
  if (depth > 32 || value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map((v) => withoutSecrets(v, depth + 1));
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    if (SECRET.test(key)) continue;
    out[key] = withoutSecrets(v, depth + 1);
  }
  return out;
}

const orNull = <T,>(p: Promise<T>): Promise<T | null> => p.then((v) => v ?? null).catch(() => null);

/** The snapshot as JSON text, or null when the application settings cannot be read. */
export async function settingsSnapshot(): Promise<string | null> {
  try {
    const settings = await readAppSettings();
    if (!settings) return null;
    const bindings = navigationBindings(settings.navigation);
    const [botOptions, profileOnDisk, files, dofus, photos, display] = await Promise.all([
      orNull(loadSettingsOrFail("global", "global")),
      orNull(backendApi.dofusProfileOnDisk() as Promise<unknown>),
      orNull(backendApi.checkRecommendedStatus(bindings) as Promise<unknown>),
      orNull(backendApi.getDofusState() as Promise<Record<string, unknown>>),
      orNull(backendApi.getDofusConfigPhotos(bindings) as Promise<unknown>),
      orNull(backendApi.checkHdrState() as Promise<unknown>),
    ]);
    const snapshot = {
      ...settings,
      botOptions,
      dofusDiagnostics: {
        accepted: { settings: accepted.settings(), interface: accepted.interface() },
        profileOnDisk,
        files,
        dofus: dofus && typeof dofus === "object" ? { state: dofus.state ?? null, instances: dofus.instances ?? null } : null,
        photos,
      },
      display,
    };
    return JSON.stringify(withoutSecrets(snapshot));
  } catch (err) {
    console.warn("⚠️ Instantané des réglages indisponible :", err);
    return null;
  }
}
