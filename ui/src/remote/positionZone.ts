// The zone of the character's map for the view: the map's sub-area, named in the interface
// language. The bot's position carries no zone, so it is read from the world data once per map
// and language, and kept for the last few maps.
import { backendApi } from "../api/backend";
import { gameTextRows, textIn } from "../i18n/gameTexts";
import { subareasForMaps, zoneNameIds } from "../world/sources";

export const ZONE_CACHE_LIMIT = 64;
/** A failed read is asked again only after this long: the view is rebuilt on every store change. */
export const ZONE_RETRY_MS = 30_000;

export interface ZoneSources {
  subareaOf(mapId: number): Promise<number | null>;
  /** Sub-area id → game text id of its name. */
  zoneNames(): Promise<Map<number, number>>;
  text(nameId: number, language: string): Promise<string | null>;
  now(): number;
}

export const backendZoneSources: ZoneSources = {
  async subareaOf(mapId) {
    return (await subareasForMaps([mapId])).get(mapId) ?? null;
  },
  async zoneNames() {
    return zoneNameIds(await backendApi.listZones());
  },
  async text(nameId, language) {
    // a failed read throws (asked again later); a missing text is no name
    return textIn((await gameTextRows([nameId])).get(nameId), language).trim() || null;
  },
  now: () => Date.now(),
};

type Entry = { zone: string | null } | { failedAt: number } | { pending: Promise<void> };

export interface ZoneLookup {
  /** The zone when known (null: the map has none), else undefined and a read is started; `onKnown` runs when it ends. */
  zoneOf(mapId: number, language: string): string | null | undefined;
  clear(): void;
}

export function createZoneLookup(onKnown: () => void, sources: ZoneSources = backendZoneSources, limit = ZONE_CACHE_LIMIT): ZoneLookup {
  const entries = new Map<string, Entry>();
  let names: Promise<Map<number, number>> | null = null;
  const zoneNames = () => {
    if (!names) {
      const job = sources.zoneNames();
      names = job;
      job.catch(() => {
        if (names === job) names = null;
      });
    }
    return names;
  };
  const keep = (key: string, entry: Entry) => {
    entries.delete(key);
    entries.set(key, entry);
    while (entries.size > limit) entries.delete(entries.keys().next().value!);
  };
  return {
    zoneOf(mapId, language) {
      const key = `${language}:${mapId}`;
      const known = entries.get(key);
      if (known && "zone" in known) {
        keep(key, known); // most recently used stays
        return known.zone;
      }
      if (known && "pending" in known) return undefined;
      if (known && sources.now() - known.failedAt < ZONE_RETRY_MS) return null;
      const pending = (async () => {
        try {
          const sub = await sources.subareaOf(mapId);
          const nameId = sub === null ? undefined : (await zoneNames()).get(sub);
          const zone = nameId === undefined ? null : await sources.text(nameId, language);
          keep(key, { zone });
        } catch (err) {
          console.warn("[Remote] zone de la carte illisible", err);
          keep(key, { failedAt: sources.now() });
        }
        onKnown();
      })();
      keep(key, { pending });
      return undefined;
    },
    clear() {
      entries.clear();
      names = null;
    },
  };
}
