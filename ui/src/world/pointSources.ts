// Per-world points of interest, resource markers and totals, the map-level index and the
// bestiary, read once and kept for the page (a failure yields nothing of its kind and lets the
// next caller ask again).
import { backendApi } from "../api/backend";
import { convertFileSrc } from "../shell";
import { sharedCache } from "./cache";
import { gameTextRows, type GameTextRow } from "../i18n/gameTexts";

type Json = Record<string, unknown>;
const rows = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((r): r is Json => !!r && typeof r === "object") : []);

/** A per-world read: the answer, or `empty` with the warning (not kept, so the next caller asks again). */
function perWorld<T>(read: (world: number) => Promise<unknown>, shape: (answer: unknown) => T, empty: () => T, warning: string) {
  const cache = sharedCache<number, T>();
  return (world: number): Promise<T> =>
    cache.get(world, async () => shape(await read(world))).catch((err: unknown) => {
      console.warn(warning, err);
      return empty();
    });
}

export const transportNetwork = perWorld((w) => backendApi.getTransportNetwork(w), (a) => ({ items: rows((a as Json | null)?.items), zaapFormula: (a as Json | null)?.zaap_formula ?? null }), () => ({ items: [], zaapFormula: null }), "⚠️ Réseau de transport indisponible :");
export const transportPictos = perWorld((w) => backendApi.getTransportPictos(w), (a) => rows((a as Json | null)?.items), () => [], "⚠️ Pictogrammes de transport indisponibles :");
export const bankPois = perWorld((w) => backendApi.getBankPois(w), rows, () => [], "⚠️ Banques indisponibles :");
export const auctionHousePois = perWorld((w) => backendApi.getAuctionHousePois(w), rows, () => [], "⚠️ Hôtels de vente indisponibles :");
export const resourceTypeTotals = perWorld(
  (w) => backendApi.getResourceTypeTotals(w),
  (a) => new Set(Object.entries((a ?? {}) as Json).flatMap(([type, n]) => (typeof n === "number" && n > 0 ? [type.toLowerCase()] : []))),
  () => new Set<string>(),
  "⚠️ Totaux de ressources indisponibles:",
);

export const RESOURCE_CATEGORIES = ["minerais", "bois", "cereales", "herbes", "poissons"] as const;
export interface ResourceMarker {
  mapId: number;
  x: number;
  y: number;
  types: { resourceType: string; count: number }[];
}
const markerCache = sharedCache<string, ResourceMarker[]>();
/** Markers of the asked categories (only the known ones, sorted, each once) on one level of a world. */
export async function resourceMarkers(categories: readonly string[], world: number, level: number): Promise<ResourceMarker[]> {
  const wanted = [...new Set(categories)].filter((c) => (RESOURCE_CATEGORIES as readonly string[]).includes(c)).sort();
  const parts = await Promise.all(
    wanted.map((category) =>
      markerCache
        .get(`${world}:${level}:${category}`, async () =>
          rows(await backendApi.getResourceMapMarkers(category, world, level)).map((r) => ({
            mapId: Number(r.map_id),
            x: Number(r.pos_x),
            y: Number(r.pos_y),
            types: rows(r.types).map((t) => ({ resourceType: String(t.resource_type ?? "").toLowerCase(), count: Number(t.count) || 0 })),
          })),
        )
        .catch((err: unknown) => {
          console.warn(`⚠️ Ressources du builder indisponibles (${category}):`, err);
          return [] as ResourceMarker[];
        }),
    ),
  );
  return parts.flat();
}

// ---- map-level index -------------------------------------------------------------------------

export interface MapLevelIndex {
  levelOfMap: Map<number, number>;
  passages: unknown[];
  shownAt: Map<number, [number, number]>;
}
const levelIndex = sharedCache<string, MapLevelIndex>();
export function mapLevelIndex(): Promise<MapLevelIndex> {
  return levelIndex
    .get("index", async () => {
      const a = ((await backendApi.listMapLevels()) ?? {}) as Json;
      const levelOfMap = new Map<number, number>();
      for (const r of Array.isArray(a.levels) ? a.levels : []) if (Array.isArray(r)) levelOfMap.set(Number(r[0]), Number(r[1]));
      const shownAt = new Map<number, [number, number]>();
      for (const r of Array.isArray(a.shownAt) ? a.shownAt : []) if (Array.isArray(r)) shownAt.set(Number(r[0]), [Number(r[1]), Number(r[2])]);
      return { levelOfMap, passages: Array.isArray(a.passages) ? a.passages : [], shownAt };
    })
    .catch((err: unknown) => {
      console.warn("⚠️ Niveaux des cartes indisponibles :", err);
      return { levelOfMap: new Map(), passages: [], shownAt: new Map() };
    });
}

// ---- bestiary --------------------------------------------------------------------------------

export const MISC_FAMILY = -1;
export interface Bestiary {
  superRaces: { id: number; nameId: number | null }[];
  races: { id: number; superRaceId: number; nameId: number | null }[];
  monsters: { id: number; gfxId: number; raceId: number; lvlMin: number; lvlMax: number; nameId: number | null; icon: string | null; gradeLevels: Map<number, number>; isBoss: boolean; isArchmonster: boolean }[];
  texts: Map<number, GameTextRow>;
}

/** A monster whose race does not exist joins the misc family −1, which is then added to the races and super-races. */
export function normaliseBestiary(raw: unknown, iconDir: string | null): Omit<Bestiary, "texts"> {
  const a = (raw ?? {}) as Json;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  const superRaces = rows(a.superRaces).map((r) => ({ id: num(r.id) ?? MISC_FAMILY, nameId: num(r.nameId) }));
  const races = rows(a.races).map((r) => ({ id: num(r.id) ?? MISC_FAMILY, superRaceId: num(r.superRaceId) ?? MISC_FAMILY, nameId: num(r.nameId) }));
  const known = new Set(races.map((r) => r.id));
  let misc = false;
  const monsters = rows(a.monsters).map((m) => {
    const race = num(m.raceId);
    const raceId = race !== null && known.has(race) ? race : MISC_FAMILY;
    if (raceId === MISC_FAMILY) misc = true;
    const gfxId = num(m.gfxId) ?? 0;
    const gradeLevels = new Map<number, number>();
    for (const g of Array.isArray(m.gradeLevels) ? m.gradeLevels : []) if (Array.isArray(g) && num(g[0]) !== null && num(g[1]) !== null) gradeLevels.set(g[0] as number, g[1] as number);
    return { id: num(m.id) ?? 0, gfxId, raceId, lvlMin: num(m.lvlMin) ?? 0, lvlMax: num(m.lvlMax) ?? 0, nameId: num(m.nameId), icon: iconDir && gfxId > 0 ? convertFileSrc(`${iconDir.replace(/\/+$/, "")}/${gfxId}.png`) : null, gradeLevels, isBoss: m.isBoss === true, isArchmonster: m.isArchmonster === true };
  });
  if (misc && !known.has(MISC_FAMILY)) races.push({ id: MISC_FAMILY, superRaceId: MISC_FAMILY, nameId: null });
  if (misc && !superRaces.some((s) => s.id === MISC_FAMILY)) superRaces.push({ id: MISC_FAMILY, nameId: null });
  return { superRaces, races, monsters };
}

const bestiaryCache = sharedCache<string, Bestiary>();
/** The bestiary with its icons and names; null when it cannot be read (the next caller asks again). */
export function bestiary(): Promise<Bestiary | null> {
  return bestiaryCache
    .get("bestiary", async () => {
      const [source, raw] = await Promise.all([
        backendApi.getMonsterIconsSource().then(
          (dir: unknown) => (typeof dir === "string" && dir !== "" ? dir : null),
          (err: unknown) => (console.warn("⚠️ Icônes de monstres locales indisponibles :", err), null),
        ),
        backendApi.listBestiary(),
      ]);
      const b = normaliseBestiary(raw, source);
      const ids = [...b.superRaces, ...b.races, ...b.monsters].flatMap((r) => (r.nameId === null ? [] : [r.nameId]));
      const texts = await gameTextRows(ids, "⚠️ Noms du bestiaire indisponibles :").catch(() => new Map<number, GameTextRow>());
      return { ...b, texts };
    })
    .catch((err: unknown) => {
      console.error("❌ Bestiaire indisponible :", err);
      return null;
    });
}
