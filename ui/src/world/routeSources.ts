// What the map reads about routes and the walkable world beyond the reference queries: the
// resources and monsters of a sequence or circuit, the zone entries of the walk graph, the
// usable-transport verdict (with its stored copy) and the monsters of each sub-area.
import { backendApi } from "../api/backend";
import { RESOURCES, resourceOf } from "../mapscreen/resources";
import { sharedCache } from "./cache";
import { mapHarvestables } from "./itemIcons";
import { readVerdict, storedVerdict, USABLE_TRANSPORTS_KEY, type Verdict } from "./layerRules";

type Json = Record<string, unknown>;
const rows = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((r): r is Json => !!r && typeof r === "object") : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : null);

// ---- resources and monsters of a sequence or circuit -----------------------------------------

export interface RouteResource {
  type: string;
  name: string;
  icon: string | null;
  quantity: number;
  level: number | null;
}
const itemOf = new Map(RESOURCES.map((r) => [r.itemId, r]));
const byQuantity = (a: RouteResource, b: RouteResource) => b.quantity - a.quantity || a.type.localeCompare(b.type);

/** Rows {resource_type, count} merged by type (lower-cased), names and levels from the resource table. */
export function readAggregated(answer: unknown): RouteResource[] {
  const sum = new Map<string, number>();
  for (const r of rows((answer as Json | null)?.aggregated ?? answer)) {
    const type = String(r.resource_type ?? "").trim().toLowerCase();
    const count = num(r.count) ?? 0;
    if (type && count > 0) sum.set(type, (sum.get(type) ?? 0) + count);
  }
  return [...sum].map(([type, quantity]) => ({ type, name: resourceOf(type)?.name ?? type, icon: null, quantity, level: resourceOf(type)?.level ?? null })).sort(byQuantity);
}

/** Harvestables (resource item id → quantity) summed over maps, named from the resource table. */
export function mergeHarvests(perMap: readonly Record<string, number>[]): RouteResource[] {
  const sum = new Map<number, number>();
  for (const h of perMap) for (const [id, q] of Object.entries(h)) if (num(id) !== null && q > 0) sum.set(Number(id), (sum.get(Number(id)) ?? 0) + q);
  return [...sum].map(([id, quantity]) => {
    const r = itemOf.get(id);
    return { type: r?.key ?? String(id), name: r?.name ?? String(id), icon: null, quantity, level: r?.level ?? null };
  }).sort(byQuantity);
}

const mapsOfSequence = (answer: unknown): number[] => {
  const a = (answer ?? {}) as Json;
  return [...new Set(rows(a.items ?? a.steps).flatMap((s) => (num(s.map_id ?? s.mapId) === null ? [] : [num(s.map_id ?? s.mapId)!])))];
};

/**
 * Resources of a sequence: the backend's aggregate; when it is empty or fails (unless `strict`),
 * the public service's harvestables of the sequence's maps, summed. Sorted by decreasing quantity.
 */
export async function sequenceResources(id: string, strict = false): Promise<RouteResource[]> {
  let aggregated: RouteResource[] = [];
  try {
    aggregated = readAggregated(await backendApi.getSequenceResources(id));
  } catch (err) {
    if (strict) throw err;
    console.warn("⚠️ Ressources de la séquence indisponibles, repli sur les cartes :", err);
  }
  if (aggregated.length > 0 || strict) return aggregated;
  const maps = mapsOfSequence(await backendApi.getSequence(id).catch(() => null));
  return mergeHarvests(await Promise.all(maps.map((m) => mapHarvestables(m))));
}

/** Monster ids of a sequence (a failure counts as none). */
export async function sequenceMonsters(id: string): Promise<number[]> {
  try {
    const a = (await backendApi.getSequenceMonsters(id)) as Json | null;
    const ids = rows(a?.aggregated).map((r) => num(r.monster_id ?? r.id)).concat((Array.isArray(a?.aggregated) ? a!.aggregated : []).map((v: unknown) => num(v)));
    return [...new Set(ids.filter((n): n is number => n !== null))].sort((x, y) => x - y);
  } catch {
    return [];
  }
}

/** Resources and monsters of a circuit: the same over its sequence members, merged. */
export async function circuitResources(id: string): Promise<{ resources: RouteResource[]; monsters: number[] }> {
  const circuit = await backendApi.getCircuit(id).catch(() => ({}) as Json);
  const members = [...new Set(rows(circuit.blocks ?? circuit.items).flatMap((b) => (typeof (b.sequenceId ?? b.sequence_id) === "string" ? [String(b.sequenceId ?? b.sequence_id)] : [])))];
  const parts = await Promise.all(members.map(async (m) => ({ r: await sequenceResources(m).catch(() => []), m: await sequenceMonsters(m) })));
  const sum = new Map<string, RouteResource>();
  for (const r of parts.flatMap((p) => p.r)) {
    const kept = sum.get(r.type);
    sum.set(r.type, kept ? { ...kept, quantity: kept.quantity + r.quantity } : { ...r });
  }
  return { resources: [...sum.values()].sort(byQuantity), monsters: [...new Set(parts.flatMap((p) => p.m))].sort((a, b) => a - b) };
}

// ---- zone entries ----------------------------------------------------------------------------

export const ZONE_ENTRIES_LIMIT_MS = 60_000;
let entriesTimers = { set: (fn: () => void, ms: number): unknown => setTimeout(fn, ms), clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) };
/** Tests drive the 60 s limit by hand. */
export function setZoneEntryTimers(t: typeof entriesTimers): void {
  entriesTimers = t;
}

/** Resource zones of each map from the zone entries ({resourceZones: [{map, zones}]}). */
export function readZoneEntries(answer: unknown): Map<number, number[]> {
  const out = new Map<number, number[]>();
  for (const r of rows((answer as Json | null)?.resourceZones)) {
    const map = num(r.map);
    if (map === null) continue;
    out.set(map, Array.isArray(r.zones) ? r.zones.map(num).filter((z): z is number => z !== null) : []);
  }
  return out;
}

const entriesCache = sharedCache<string, Map<number, number[]>>();
/** Zone entries, shared by every world; 60 s at most; a failure counts as empty (and is asked again next time). */
export function zoneEntries(): Promise<Map<number, number[]>> {
  return entriesCache
    .get("entries", () =>
      new Promise<unknown>((resolve, reject) => {
        const timer = entriesTimers.set(() => reject(new Error(`délai de ${ZONE_ENTRIES_LIMIT_MS} ms dépassé`)), ZONE_ENTRIES_LIMIT_MS);
        backendApi.computeZoneEntries().then(
          (a: unknown) => (entriesTimers.clear(timer), resolve(a)),
          (e: unknown) => (entriesTimers.clear(timer), reject(e)),
        );
      }).then(readZoneEntries),
    )
    .catch((err: unknown) => {
      console.warn("⚠️ Entrées de zones indisponibles, aucune zone de ressources :", err);
      return new Map<number, number[]>();
    });
}

// ---- usable-transport verdict ----------------------------------------------------------------

const verdictCache = sharedCache<number, Verdict>();
/**
 * The usable-transport verdict of a world: the bot's answer, stored for the next start; when it
 * cannot be had, the stored copy (undefined when there is none). A failure is asked again next time.
 */
export function usableTransports(world: number, storage: Pick<Storage, "getItem" | "setItem"> = localStorage): Promise<Verdict | undefined> {
  return verdictCache
    .get(world, async () => {
      const v = readVerdict(await backendApi.computeUsableTransports(world));
      if (v === undefined) throw new Error("réponse illisible");
      try {
        storage.setItem(USABLE_TRANSPORTS_KEY(world), JSON.stringify(v));
      } catch {
        // storage full: the answer still applies
      }
      return v;
    })
    .catch((err: unknown) => {
      console.warn("[usable-transports] verdict indisponible :", err);
      return storedVerdict(storage, world);
    });
}

// ---- sub-area fauna --------------------------------------------------------------------------

const faunaCache = sharedCache<string, Map<number, number[]>>();
/** Monster ids of each sub-area; null when it cannot be read (the next caller asks again). */
export function subareaFauna(): Promise<Map<number, number[]> | null> {
  return faunaCache
    .get("fauna", async () => {
      const out = new Map<number, number[]>();
      for (const r of rows(await backendApi.listSubareaMonsters())) {
        const sub = num(r.subarea_id ?? r.subareaId);
        if (sub === null) continue;
        const ids = Array.isArray(r.monster_ids ?? r.monsterIds) ? ((r.monster_ids ?? r.monsterIds) as unknown[]).map(num).filter((n): n is number => n !== null) : [];
        out.set(sub, [...new Set([...(out.get(sub) ?? []), ...ids])]);
      }
      return out;
    })
    .catch((err: unknown) => {
      console.warn("⚠️ Faune des sous-zones indisponible :", err);
      return null;
    });
}

export function resetRouteSources(): void {
  for (const c of [entriesCache, verdictCache, faunaCache]) c.clear();
}
