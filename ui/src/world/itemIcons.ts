// Item icons through the backend's icon cache, and the harvestables of maps from the public
// service. One icon request per name is in flight at a time and shared by every caller.
import { backendApi } from "../api/backend";
import { SERVICE } from "../config";
import { convertFileSrc } from "../shell";
import { publicList, PUBLIC_ANSWER_TTL_MS } from "./publicClient";

const resolved = new Map<string, string | null>();
const running = new Map<string, Promise<string | null>>();
/** Refusals that asking again cannot change: the name or the service address itself. */
const REFUSED = [/^❌ Nom d'icône refusé/, /^❌ Adresse du service refusée/];

/**
 * The shown address of an item icon by its name, or null. A refused name or address is remembered
 * as no icon; a null answer or another failure is not (the next display asks again).
 */
export function itemIconUrl(name: string): Promise<string | null> {
  if (resolved.has(name)) return Promise.resolve(resolved.get(name)!);
  const known = running.get(name);
  if (known) return known;
  const job = (async () => {
    try {
      const path = await backendApi.fetchItemIcon(SERVICE.baseUrl, name);
      if (typeof path !== "string" || path === "") {
        console.warn(`⚠️ Icône d'objet ${name} indisponible :`, path);
        return null;
      }
      const url = convertFileSrc(path);
      resolved.set(name, url);
      return url;
    } catch (err) {
      console.warn(`⚠️ Icône d'objet ${name} indisponible :`, err);
      if (REFUSED.some((r) => r.test(String(err instanceof Error ? err.message : err)))) resolved.set(name, null);
      return null;
    }
  })().finally(() => running.delete(name));
  running.set(name, job);
  return job;
}

type Harvest = Record<string, number>;
const harvests = new Map<number, { at: number; failed: boolean; value: Promise<Harvest> }>();
let now = () => Date.now();
/** Tests move time here. */
export function setHarvestClock(clock: () => number): void {
  now = clock;
}
export function resetItemSources(): void {
  resolved.clear();
  running.clear();
  harvests.clear();
}

/**
 * Resource id → quantity on one map. An answer is kept for the session; a failure counts as empty
 * for the five-minute window only, so a short outage does not hide a map's resources until restart.
 */
export function mapHarvestables(mapId: number): Promise<Harvest> {
  const kept = harvests.get(mapId);
  if (kept && !(kept.failed && now() - kept.at >= PUBLIC_ANSWER_TTL_MS)) return kept.value;
  const entry = { at: now(), failed: false, value: Promise.resolve<Harvest>({}) };
  entry.value = publicList(`/recoltables2?id=${mapId}&$limit=1&lang=fr`).then(
    (a) => {
      const details = a.data[0]?.details;
      const out: Harvest = {};
      if (details && typeof details === "object")
        for (const [id, q] of Object.entries(details as Record<string, unknown>)) if (typeof q === "number" && Number.isFinite(q)) out[id] = q;
      return out;
    },
    () => {
      entry.failed = true;
      entry.at = now();
      return {};
    },
  );
  harvests.set(mapId, entry);
  return entry.value;
}
