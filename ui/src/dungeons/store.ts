// The dungeon catalogue of the whole application: one `list_dungeons` call shared by the callers
// of the moment, kept once it lists a playable dungeon (an empty answer is asked again), with its
// grades and lookups by id and by map.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { computeGrades, readDungeon, withPlayedRooms, type DungeonRecord, type DungeonRoom } from "./catalogue";

export interface DungeonCatalogue {
  /** Playable dungeons, rooms reduced to the played ones. */
  playable: DungeonRecord[];
  /** Every dungeon, rooms reduced the same way. */
  all: DungeonRecord[];
  grades: Map<number, number>;
  byId: Map<number, DungeonRecord>;
  /** Each room map and fight map to its dungeon id. */
  byMap: Map<number, number>;
  /** Every room of a dungeon, played or not, by dungeon id. */
  roomsOf: Map<number, DungeonRoom[]>;
  version: number;
  loading: boolean;
  failed: boolean;
}

const empty = (): Omit<DungeonCatalogue, "version" | "loading" | "failed"> => ({ playable: [], all: [], grades: new Map(), byId: new Map(), byMap: new Map(), roomsOf: new Map() });
export const useDungeonCatalogue = create<DungeonCatalogue>(() => ({ ...empty(), version: 0, loading: false, failed: false }));

/** The catalogue built from an answer of `list_dungeons`. */
export function catalogueOf(answer: unknown): Omit<DungeonCatalogue, "version" | "loading" | "failed"> {
  const full = (Array.isArray(answer) ? answer : []).map(readDungeon).filter((d): d is DungeonRecord => d !== null);
  const all = full.map(withPlayedRooms);
  const byMap = new Map<number, number>();
  for (const d of full) for (const r of d.rooms) {
    byMap.set(r.mapId, d.id);
    if (r.fightMapId !== null) byMap.set(r.fightMapId, d.id);
  }
  return {
    playable: all.filter((d) => !d.locked),
    all,
    grades: computeGrades(all),
    byId: new Map(all.map((d) => [d.id, d])),
    byMap,
    roomsOf: new Map(full.map((d) => [d.id, d.rooms])),
  };
}

let pending: Promise<DungeonRecord[]> | null = null;
/** The playable dungeons: the kept list when it has one, else one call shared by every caller. */
export function loadDungeons(): Promise<DungeonRecord[]> {
  const held = useDungeonCatalogue.getState();
  if (held.playable.length) return Promise.resolve(held.playable);
  if (pending) return pending;
  useDungeonCatalogue.setState({ loading: true });
  const call = backendApi.listDungeons().then(
    (answer: unknown) => {
      const next = catalogueOf(answer);
      useDungeonCatalogue.setState((s) => ({ ...next, version: s.version + 1, loading: false, failed: false }));
      return next.playable;
    },
    (err: unknown) => {
      console.warn("⚠️ Donjons indisponibles :", err);
      useDungeonCatalogue.setState({ loading: false, failed: true });
      return [] as DungeonRecord[];
    },
  );
  pending = call.finally(() => {
    pending = null;
  });
  return pending;
}

/** A dungeon from a statistics source key "dungeon://<id>" (an entrance map id is accepted too). */
export function dungeonOfSource(key: string): DungeonRecord | undefined {
  const m = /^dungeon:\/\/(-?\d+)$/.exec(key);
  if (!m) return undefined;
  const id = Number(m[1]);
  const { playable } = useDungeonCatalogue.getState();
  return playable.find((d) => d.id === id) ?? playable.find((d) => d.entranceMapId === id);
}

export function resetDungeonCatalogueForTests(): void {
  pending = null;
  useDungeonCatalogue.setState({ ...empty(), version: 0, loading: false, failed: false });
}
