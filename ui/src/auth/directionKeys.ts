// One-time move of the direction keys from the old defaults (Z, S, Q, D) to the current ones.
import { backendApi } from "../api/backend";
import { readAppSettings, updateAppSettings } from "../settings/appSettings";

export const DIRECTIONS_MIGRATED_KEY = "pellmora.migrations.legacyDirectionsDofus.v1";
const LEGACY: Record<string, string> = { up: "KeyZ", down: "KeyS", left: "KeyQ", right: "KeyD" };
const CURRENT: Record<string, string> = { up: "KeyW", down: "KeyS", left: "KeyA", right: "KeyD" };
const GAME: Record<string, string> = { up: "Common/mapUp", down: "Common/mapDown", left: "Common/mapLeft", right: "Common/mapRight" };

type Binding = { code?: string; key?: string; ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean; modifiers?: unknown[] };
const isLegacy = (b: Binding | undefined, dir: string) =>
  !!b && (b.code ?? b.key) === LEGACY[dir] && !b.ctrl && !b.alt && !b.shift && !b.meta && !(Array.isArray(b.modifiers) && b.modifiers.length > 0);

type Settings = { navigationKeys?: Record<string, Binding> } & Record<string, unknown>;
const allLegacy = (keys: Record<string, Binding> | undefined) => Object.keys(LEGACY).every((d) => isLegacy(keys?.[d], d));

export async function migrateLegacyDirectionKeys(storage: Storage = localStorage): Promise<void> {
  const done = storage.getItem(DIRECTIONS_MIGRATED_KEY) === "done";
  const settings = ((await readAppSettings()) ?? {}) as Settings;
  if (!allLegacy(settings.navigationKeys) && done) return;
  const bindings = ((await backendApi.readDofusBindings()) ?? {}) as Record<string, Binding>;
  const gameLegacy = Object.entries(GAME).every(([d, name]) => isLegacy(bindings[name], d));
  if (allLegacy(settings.navigationKeys)) {
    const state = (await backendApi.getDofusState().catch(() => null)) as { running?: boolean } | null;
    if (gameLegacy && state?.running) return;
    await updateAppSettings((current) => {
      const c = current as Settings;
      if (!allLegacy(c.navigationKeys)) return;
      const keys = { ...c.navigationKeys };
      for (const d of Object.keys(CURRENT)) keys[d] = { ...keys[d], code: CURRENT[d] };
      return { next: { ...c, navigationKeys: keys } };
    });
  }
  if (!done && Object.keys(bindings).length > 0) {
    if (gameLegacy) {
      const fresh = ((await readAppSettings()) ?? {}) as Settings;
      if (allLegacy(fresh.navigationKeys)) return;
      const write: Record<string, Binding> = {};
      for (const [d, name] of Object.entries(GAME)) write[name] = { ...bindings[name], code: fresh.navigationKeys?.[d]?.code ?? CURRENT[d] };
      try {
        await backendApi.writeDofusBindings(write);
      } catch (err) {
        console.warn("⚠️ Touches de déplacement non réécrites dans Dofus :", err);
        return;
      }
    }
    storage.setItem(DIRECTIONS_MIGRATED_KEY, "done");
  }
}
