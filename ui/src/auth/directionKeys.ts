// One-time move of the direction keys from the old defaults (Z, S, Q, D) to the current ones.
import { backendApi } from "../api/backend";
import { readAppSettings, updateAppSettings, type AppSettings, type Hotkey } from "../settings/appSettings";

export const DIRECTIONS_MIGRATED_KEY = "pellmora.migrations.legacyDirectionsDofus.v1";
const LEGACY: Record<string, string> = { up: "KeyZ", down: "KeyS", left: "KeyQ", right: "KeyD" };
const CURRENT: Record<string, string> = { up: "KeyW", down: "KeyS", left: "KeyA", right: "KeyD" };
const GAME: Record<string, string> = { up: "Common/mapUp", down: "Common/mapDown", left: "Common/mapLeft", right: "Common/mapRight" };

type Binding = { code?: string; key?: string; ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean; modifiers?: unknown[] };
const isLegacy = (b: Binding | undefined, dir: string) =>
  !!b && (b.code ?? b.key) === LEGACY[dir] && !b.ctrl && !b.alt && !b.shift && !b.meta && !(Array.isArray(b.modifiers) && b.modifiers.length > 0);

// The application settings name the directions top, bottom, left and right.
const SETTING: Record<string, keyof AppSettings["navigation"]["keys"]> = { up: "top", down: "bottom", left: "left", right: "right" };
const directionKeys = (settings: AppSettings | undefined): Record<string, Binding | undefined> | undefined =>
  settings ? Object.fromEntries(Object.entries(SETTING).map(([d, k]) => [d, (settings.navigation.keys[k] ?? undefined) as Binding | undefined])) : undefined;
const allLegacy = (keys: Record<string, Binding | undefined> | undefined) => Object.keys(LEGACY).every((d) => isLegacy(keys?.[d], d));

export async function migrateLegacyDirectionKeys(storage: Storage = localStorage): Promise<void> {
  const done = storage.getItem(DIRECTIONS_MIGRATED_KEY) === "done";
  const settings = await readAppSettings();
  if (!allLegacy(directionKeys(settings)) && done) return;
  const bindings = ((await backendApi.readDofusBindings()) ?? {}) as Record<string, Binding>;
  const gameLegacy = Object.entries(GAME).every(([d, name]) => isLegacy(bindings[name], d));
  if (allLegacy(directionKeys(settings))) {
    const state = (await backendApi.getDofusState().catch(() => null)) as { running?: boolean } | null;
    if (gameLegacy && state?.running) return;
    await updateAppSettings((current) => {
      if (!allLegacy(directionKeys(current))) return;
      const keys = { ...current.navigation.keys };
      for (const [d, k] of Object.entries(SETTING)) keys[k] = { ...(keys[k] as Hotkey), code: CURRENT[d]! };
      return { ...current, navigation: { ...current.navigation, keys } };
    });
  }
  if (!done && Object.keys(bindings).length > 0) {
    if (gameLegacy) {
      const fresh = directionKeys(await readAppSettings());
      if (allLegacy(fresh)) return;
      const write: Record<string, Binding> = {};
      for (const [d, name] of Object.entries(GAME)) write[name] = { ...bindings[name], code: fresh?.[d]?.code ?? CURRENT[d] };
      try {
        // the backend answers a refusal as a value: only `success` true counts as written
        const answer = (await backendApi.writeDofusBindings(write)) as { success?: unknown; error?: unknown } | null;
        if (answer?.success !== true) {
          console.warn("⚠️ Touches de déplacement non réécrites dans Dofus :", answer?.error ?? answer);
          return;
        }
      } catch (err) {
        console.warn("⚠️ Touches de déplacement non réécrites dans Dofus :", err);
        return;
      }
    }
    storage.setItem(DIRECTIONS_MIGRATED_KEY, "done");
  }
}
