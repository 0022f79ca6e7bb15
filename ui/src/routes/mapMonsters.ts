// The ordinary monsters of maps, as the builder's sidebar lists them: asked once per map (map
// ids are integers for this command), a map without fauna kept as none, a failure not kept.
import { backendApi } from "../api/backend";

const known = new Map<number, number[]>();

export async function monstersOfMaps(mapIds: readonly number[]): Promise<Map<number, number[]>> {
  const missing = [...new Set(mapIds)].filter((id) => !known.has(id));
  if (missing.length > 0) {
    try {
      const answer = ((await backendApi.getMapMonsters(missing)) ?? {}) as Record<string, unknown>;
      for (const id of missing) {
        const list = answer[String(id)];
        known.set(id, Array.isArray(list) ? list.filter((m): m is number => typeof m === "number") : []);
      }
    } catch (err) {
      console.warn("⚠️ Monstres des cartes indisponibles :", err);
    }
  }
  return new Map(mapIds.filter((id) => known.has(id)).map((id) => [id, known.get(id)!]));
}

/** Tests: nothing known. */
export const clearMapMonsters = (): void => known.clear();
