// The maps of a world that hold a resource of the builder's filter: the categories the filter has
// on, read per category for the shown level and the world's other levels (so that maps inside
// places are known by their id), kept per language, world, level and set of categories.
import { backendApi } from "../api/backend";
import { i18n } from "../i18n";
import { RESOURCE_CATEGORIES, resourceOf } from "../mapscreen/resources";
import { worldLevels } from "../world/sources";

const isCategory = (key: string): boolean => (RESOURCE_CATEGORIES as readonly string[]).includes(key);

/** The builder categories among the filter's types (and categories), sorted, each once. */
export function filterCategories(activeTypes: readonly string[]): string[] {
  const out = new Set<string>();
  for (const key of activeTypes) {
    const category = isCategory(key) ? key : resourceOf(key)?.category;
    if (category && isCategory(category)) out.add(category);
  }
  return [...out].sort();
}

type Json = Record<string, unknown>;
const rows = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((r): r is Json => !!r && typeof r === "object") : []);

// a whole answer is kept only when every part of it was read
const kept = new Map<string, Promise<ReadonlySet<number>>>();

/** Tests and account switches: forget what was read. */
export const resetBuilderResources = (): void => kept.clear();

/**
 * The map ids holding a resource of the given categories on the level shown and on the world's
 * other levels. A part that cannot be read is logged and left out; such an answer is not kept.
 */
export function builderResourceMaps(categories: readonly string[], world: number, level: number): Promise<ReadonlySet<number>> {
  const wanted = [...new Set(categories)].filter(isCategory).sort();
  if (wanted.length === 0) return Promise.resolve(new Set<number>());
  const key = `${i18n().language}|${world}|${level}|${wanted.join(",")}`;
  const known = kept.get(key);
  if (known) return known;
  const read = (async () => {
    const others = (await worldLevels(world)).map((l) => l.level).filter((l) => l !== level);
    const levels = [level, ...new Set(others)];
    let failed = false;
    const parts = await Promise.all(
      levels.flatMap((l) =>
        wanted.map(async (category) => {
          try {
            return rows(await backendApi.getResourceMapMarkers(category, world, l)).map((r) => Number(r.map_id)).filter((m) => Number.isFinite(m) && m > 0);
          } catch (err) {
            failed = true;
            console.warn("⚠️ Ressources du builder indisponibles:", err);
            return [];
          }
        }),
      ),
    );
    if (failed) kept.delete(key);
    return new Set(parts.flat());
  })();
  kept.set(key, read);
  return read;
}
