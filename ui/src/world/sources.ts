// Where the world map reads the game world: the backend's reference queries, the installed tiles
// and the public game-database service. Every source is cached for the page (keyed by world
// where it depends on one) and degrades to nothing of its kind, with a warning, when it fails.
import { gameTextRows, type GameTextRow } from "../i18n/gameTexts";
import { backendApi } from "../api/backend";
import { convertFileSrc } from "../shell";
import { sharedCache } from "./cache";
import { readWorldRecords, type WorldRecord } from "./geometry";
import { publicList, publicTileUrl } from "./publicClient";
import { resetRouteSources, zoneEntries } from "./routeSources";

type Json = Record<string, unknown>;
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : null);
const list = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((r): r is Json => !!r && typeof r === "object") : []);

// ---- tiles source and world list -------------------------------------------------------------

export interface TilesSource {
  dir: string;
  worlds: WorldRecord[];
}
const once = sharedCache<string, unknown>();

/** The installed tiles: their folder and the world list they carry (null when not installed or empty). */
export function tilesSource(): Promise<TilesSource | null> {
  return once.get("tiles", async () => {
    try {
      const answer = (await backendApi.getWorldmapTilesSource()) as { dir?: unknown; worldsJson?: unknown } | null;
      if (!answer || typeof answer.dir !== "string" || typeof answer.worldsJson !== "string") return null;
      let parsed: unknown;
      try {
        parsed = JSON.parse(answer.worldsJson);
      } catch {
        parsed = null;
      }
      const worlds = readWorldRecords(parsed);
      return worlds.length > 0 ? { dir: answer.dir, worlds } : null;
    } catch (err) {
      console.warn("⚠️ Source locale des tuiles indisponible, repli réseau :", err);
      return null;
    }
  }) as Promise<TilesSource | null>;
}

export const WORLD_LIST_RETRY_MS = 5_000;

/** The world list: the installed one, else the public service's, retried every 5 s until `signal` aborts. */
export function worldList(signal?: AbortSignal): Promise<WorldRecord[]> {
  return once.get("worlds", async () => {
    const local = await tilesSource();
    if (local) return local.worlds;
    for (;;) {
      try {
        const answer = await publicList("/worlds?$limit=50");
        return readWorldRecords(answer.data).filter((w) => w.visibleOnMap);
      } catch (err) {
        console.warn("⚠️ Chargement des mondes échoué, nouvel essai dans 5 s :", err);
        if (signal?.aborted) throw err;
        await new Promise<void>((resolve, reject) => {
          const timer = setTimeout(resolve, WORLD_LIST_RETRY_MS);
          signal?.addEventListener("abort", () => (clearTimeout(timer), reject(signal.reason)), { once: true });
        });
      }
    }
  }) as Promise<WorldRecord[]>;
}

/** Address of tile n of a world: world 1 from the installed folder, else the public service. */
export function tileUrl(world: number, scale: number, n: number, localDir: string | null): string {
  if (world === 1 && localDir) return convertFileSrc(`${localDir.replace(/\/+$/, "")}/worlds/${world}/${scale}/${n}.jpg`);
  return publicTileUrl(world, scale, n);
}

// ---- world reference list --------------------------------------------------------------------

export type WorldNature = "monde_ouvert" | "dimension" | "zone_speciale" | "donjon";
export interface WorldRef {
  worldMap: number;
  nameId: number | null;
  nature: string;
  coverage: string;
  harvestable: boolean;
  resourceTypes: string[];
  monsterIds: number[];
  accessTags: string[];
  accessMinLevel: number | null;
  mobLevelMin: number | null;
  mobLevelMax: number | null;
}

/** Tags as a list or a comma-separated text, trimmed; resource types also lower-cased, each once. */
const tags = (v: unknown, lower = false): string[] => {
  const raw = Array.isArray(v) ? v.flatMap((t) => (typeof t === "string" ? t.split(",") : [])) : typeof v === "string" ? v.split(",") : [];
  const out = raw.map((t) => (lower ? t.trim().toLowerCase() : t.trim())).filter(Boolean);
  return [...new Set(out)];
};

export function readWorldRef(r: Json): WorldRef | null {
  const worldMap = num(r.worldMap);
  if (worldMap === null) return null;
  return {
    worldMap,
    nameId: num(r.nameId),
    nature: typeof r.nature === "string" ? r.nature : "",
    coverage: typeof r.coverage === "string" ? r.coverage : "",
    harvestable: r.harvestable === true || r.harvestable === 1,
    resourceTypes: tags(r.resourceTypes, true),
    monsterIds: Array.isArray(r.monsterIds) ? r.monsterIds.map(num).filter((n): n is number => n !== null) : [],
    accessTags: tags(r.accessTags),
    accessMinLevel: num(r.accessMinLevel),
    mobLevelMin: num(r.mobLevelMin),
    mobLevelMax: num(r.mobLevelMax),
  };
}

/** Reference rows of the offered worlds (coverage "actif" or "pilote"). */
export function worldRefs(): Promise<WorldRef[]> {
  return once.get("refs", async () => {
    try {
      const rows = list(await backendApi.listWorldsRefdata());
      return rows.map(readWorldRef).filter((r): r is WorldRef => !!r && (r.coverage === "actif" || r.coverage === "pilote"));
    } catch (err) {
      console.warn("⚠️ Chargement du référentiel des mondes échoué :", err);
      return [];
    }
  }) as Promise<WorldRef[]>;
}


/** Names of the offered worlds' name ids. */
export function worldNames(): Promise<Map<number, GameTextRow>> {
  return once.get("worldNames", async () => {
    const refs = await worldRefs();
    return gameTextRows(
      refs.flatMap((r) => (r.nameId === null ? [] : [r.nameId])),
      "⚠️ Noms des mondes indisponibles, libellés neutres affichés :",
    );
  }) as Promise<Map<number, GameTextRow>>;
}

// ---- world extent ----------------------------------------------------------------------------

export interface WorldExtent {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
  total: number;
}
const extentKey = (world: number) => `pellmora.worldBounds.${world}`;

export function storedExtent(world: number): WorldExtent | null {
  try {
    const v = JSON.parse(localStorage.getItem(extentKey(world)) ?? "null") as Partial<WorldExtent> | null;
    if (v && ["minX", "maxX", "minY", "maxY", "total"].every((k) => Number.isFinite((v as Json)[k]))) return v as WorldExtent;
  } catch {
    // an unreadable copy is replaced by the next answer
  }
  return null;
}

const extentCache = sharedCache<number, WorldExtent>();
/** The cells a world's maps cover, from the four sorted map-position requests (0 for a bound without rows). */
export function fetchWorldExtent(world: number): Promise<WorldExtent> {
  return extentCache.get(world, async () => {
    const q = (sort: string) => publicList(`/map-positions?worldMap=${world}&$limit=1&$sort[${sort}]`);
    const [a, b, c, d] = await Promise.all([q("posX]=1"), q("posX]=-1"), q("posY]=1"), q("posY]=-1")]);
    const first = (answer: typeof a, key: string) => num(answer.data[0]?.[key]) ?? 0;
    const extent = { minX: first(a, "posX"), maxX: first(b, "posX"), minY: first(c, "posY"), maxY: first(d, "posY"), total: a.total };
    try {
      localStorage.setItem(extentKey(world), JSON.stringify(extent));
    } catch {
      // storage full: the answer still applies
    }
    return extent;
  });
}

// ---- levels, doors and zones -----------------------------------------------------------------

export interface WorldLevel {
  level: number;
  mapCount: number;
  subareaId: number | null;
}
export interface PlaceGroup {
  id: string;
  level: number;
  cells: [number, number][];
  useful: boolean;
  mapCount: number;
  monsterIds: number[];
  resources: { resourceType: string; count: number }[];
}
export interface LevelDoor {
  level: number;
  fromGroup: string | null;
  x: number;
  y: number;
  mapId: number;
  targetLevel: number;
  toGroups: string[] | null;
  arrival: [number, number] | null;
  conditioned: boolean;
}

const cellList = (v: unknown): [number, number][] =>
  Array.isArray(v) ? v.flatMap((c) => (Array.isArray(c) && num(c[0]) !== null && num(c[1]) !== null ? [[num(c[0])!, num(c[1])!] as [number, number]] : [])) : [];
/** Group ids arrive as numbers; the application store compares places as texts. */
const groupId = (v: unknown): string | null => (v === null || v === undefined ? null : String(v));

const levelsCache = sharedCache<number, WorldLevel[]>();
export function worldLevels(world: number): Promise<WorldLevel[]> {
  return levelsCache.get(world, async () => {
    try {
      return list(await backendApi.listWorldLevels(world)).flatMap((r) => {
        const level = num(r.level);
        return level === null ? [] : [{ level, mapCount: num(r.mapCount ?? r.count) ?? 0, subareaId: num(r.subareaId) }];
      });
    } catch (err) {
      console.warn("⚠️ Niveaux du monde indisponibles :", err);
      return [];
    }
  });
}

export function readDoorsAnswer(answer: unknown): { doors: LevelDoor[]; groups: PlaceGroup[] } {
  const a = (answer ?? {}) as Json;
  const groups = list(a.groups).flatMap((g) => {
    const id = groupId(g.id);
    const level = num(g.level);
    if (id === null || level === null) return [];
    return [
      {
        id,
        level,
        cells: cellList(g.cells),
        useful: g.useful === true,
        mapCount: num(g.mapCount) ?? 0,
        monsterIds: Array.isArray(g.monsterIds) ? g.monsterIds.map(num).filter((n): n is number => n !== null) : [],
        resources: list(g.resources).map((r) => ({ resourceType: String(r.resourceType ?? ""), count: num(r.count) ?? 0 })),
      },
    ];
  });
  const doors = list(a.doors).flatMap((d) => {
    const [level, x, y, mapId, targetLevel] = [num(d.level), num(d.x), num(d.y), num(d.mapId), num(d.targetLevel)];
    if (level === null || x === null || y === null || mapId === null || targetLevel === null) return [];
    const arrival = cellList(d.arrival ? [d.arrival] : [])[0] ?? null;
    return [{ level, fromGroup: groupId(d.fromGroup), x, y, mapId, targetLevel, toGroups: Array.isArray(d.toGroups) ? d.toGroups.map(String) : null, arrival, conditioned: d.conditioned === true }];
  });
  return { doors, groups };
}

const doorsCache = sharedCache<number, { doors: LevelDoor[]; groups: PlaceGroup[] }>();
export function levelDoors(world: number): Promise<{ doors: LevelDoor[]; groups: PlaceGroup[] }> {
  return doorsCache.get(world, async () => {
    try {
      return readDoorsAnswer(await backendApi.listLevelDoors(world));
    } catch (err) {
      console.warn("⚠️ Portes des niveaux indisponibles :", err);
      return { doors: [], groups: [] };
    }
  });
}

export interface ZoneGeometry {
  zoneOfCell: Map<string, number>;
  cellsOfZone: Map<number, [number, number][]>;
  nameIdOfZone: Map<number, number>;
  names: Map<number, GameTextRow>;
}
/** Zone → game text id of its name, from a `list_zones` answer; malformed entries are left out. */
export function zoneNameIds(zones: unknown): Map<number, number> {
  const out = new Map<number, number>();
  for (const z of list(zones)) {
    const id = num(z.id);
    const nameId = num(z.nameId);
    if (id !== null && nameId !== null) out.set(id, nameId);
  }
  return out;
}

const zoneCache = sharedCache<string, ZoneGeometry>();
/** Cell → zone, zone → cells and zone → name of one level of a world (zones keyed by number). */
export function zoneGeometry(world: number, level: number): Promise<ZoneGeometry> {
  return zoneCache.get(`${world}:${level}`, async () => {
    const [zones, coords] = await Promise.all([backendApi.listZones(), backendApi.getSubareaCoords(world, level)]);
    const nameIdOfZone = zoneNameIds(zones);
    const zoneOfCell = new Map<string, number>();
    const cellsOfZone = new Map<number, [number, number][]>();
    for (const row of Array.isArray(coords) ? coords : []) {
      if (!Array.isArray(row)) continue;
      const [x, y, z] = [num(row[0]), num(row[1]), num(row[2])];
      if (x === null || y === null || z === null) continue;
      zoneOfCell.set(`${x},${y}`, z);
      const cells = cellsOfZone.get(z) ?? [];
      cells.push([x, y]);
      cellsOfZone.set(z, cells);
    }
    const ids = [...new Set([...cellsOfZone.keys()].flatMap((z) => (nameIdOfZone.has(z) ? [nameIdOfZone.get(z)!] : [])))];
    const names = await gameTextRows(ids, "⚠️ Noms des zones indisponibles, zones non nommées :").catch(() => new Map<number, GameTextRow>());
    return { zoneOfCell, cellsOfZone, nameIdOfZone, names };
  });
}

// ---- sub-areas of maps -----------------------------------------------------------------------

const subareaOfMap = new Map<number, number | null>();
/** Sub-area of each map; only maps not known yet are asked (the command client sends 500 at a time). */
export async function subareasForMaps(mapIds: readonly number[]): Promise<Map<number, number | null>> {
  const missing = [...new Set(mapIds)].filter((id) => !subareaOfMap.has(id));
  if (missing.length > 0) {
    const rows = (await backendApi.getSubareasForMaps(missing)) as unknown[];
    const found = new Map<number, number | null>();
    for (const row of rows) {
      const [map, sub] = Array.isArray(row) ? row : [(row as Json)?.mapId, (row as Json)?.subareaId];
      if (num(map) !== null) found.set(num(map)!, num(sub));
    }
    for (const id of missing) subareaOfMap.set(id, found.get(id) ?? null);
  }
  return new Map(mapIds.map((id) => [id, subareaOfMap.get(id) ?? null]));
}

// ---- walk graph ------------------------------------------------------------------------------

export interface WalkGraph {
  cells: Map<string, number>;
  passages: [number, number, unknown[]][];
  doors: unknown[];
  /** Resource zones of each map, from the zone entries (empty when they could not be read). */
  resourceZones: Map<number, number[]>;
  complete: boolean;
}
const EMPTY_GRAPH = (): WalkGraph => ({ cells: new Map(), passages: [], doors: [], resourceZones: new Map(), complete: false });
const graphs = new Map<string, WalkGraph>();
const graphMisses = new Map<string, number>();
const graphRunning = new Map<string, Promise<WalkGraph>>();

/** Tests start from a fresh page here. */
export function resetWorldSources(): void {
  for (const c of [once, extentCache, levelsCache, doorsCache, zoneCache]) c.clear();
  subareaOfMap.clear();
  resetRouteSources();
  graphs.clear();
  graphMisses.clear();
  graphRunning.clear();
}

/**
 * The walk graph of a world (and of a place in it): an incomplete answer is asked again next time;
 * after two incomplete answers for the same world and place the empty graph stays.
 */
export function walkGraph(world: number, place: string | null = null): Promise<WalkGraph> {
  const key = `${world}:${place ?? ""}`;
  const kept = graphs.get(key);
  if (kept) return Promise.resolve(kept);
  const running = graphRunning.get(key);
  if (running) return running;
  const request: Json = { op: "editor_graph", world };
  if (place !== null) request.place = place;
  const job = (async () => {
    let answer: Json | null = null;
    const entries = zoneEntries();
    try {
      answer = (await backendApi.sequenceEditorRequest(request)) as Json;
    } catch {
      answer = null;
    }
    const cellsRaw = answer?.cells;
    const passagesRaw = answer?.passages;
    if (!Array.isArray(cellsRaw) || !Array.isArray(passagesRaw)) {
      console.warn(`[walk-graph] ${world}: table des passages non reçue (ouvrier indisponible) — aucun passage dessiné`);
      const misses = (graphMisses.get(key) ?? 0) + 1;
      graphMisses.set(key, misses);
      const empty = EMPTY_GRAPH();
      if (misses >= 2) {
        console.error(`[walk-graph] ${world}: deux réponses incomplètes, graphe vide gardé pour la session`);
        graphs.set(key, empty);
      }
      return empty;
    }
    const cells = new Map<string, number>();
    let untraceable = 0;
    for (const c of cellsRaw) {
      if (!Array.isArray(c)) continue;
      const k = `${c[0]},${c[1]}`;
      if (cells.has(k)) untraceable++;
      else cells.set(k, Number(c[2]));
    }
    if (untraceable > 0) console.warn(`[walk-graph] ${world}: ${untraceable} carte(s) sur une case déjà prise, non traçables`);
    const passages = passagesRaw as WalkGraph["passages"];
    const graph: WalkGraph = { cells, passages, doors: Array.isArray(answer?.doors) ? (answer!.doors as unknown[]) : [], resourceZones: await entries, complete: true };
    const zoneSplit = passages.filter((p) => Array.isArray(p?.[2]) && p[2].length > 0).length;
    console.info(`[walk-graph] ${world}: ${cells.size} cases, ${passages.length} passages, ${graph.doors.length} portes, ${zoneSplit} passages entre zones`);
    graphs.set(key, graph);
    return graph;
  })().finally(() => graphRunning.delete(key));
  graphRunning.set(key, job);
  return job;
}
