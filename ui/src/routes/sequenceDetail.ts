// Per sequence, what the screens read of it: its builder steps, then its full view (items,
// resources per step, monsters). Only the newest request of a sequence writes its entry, and a
// sequences:refreshed re-reads every observed sequence.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { onSequencesRefreshed } from "../api/refresh";
import type { BuilderStep } from "./builderStore";
import type { Json } from "./shared";

export type DetailTarget = "steps" | "complete";
export interface DetailEntry {
  status: "steps" | "complete" | "failed";
  steps: BuilderStep[];
  items: Json[];
  dbResources: Json | null;
  monsters: unknown;
  generation: number;
}

interface DetailState {
  entries: Record<string, DetailEntry>;
  generation: number;
  ensure(id: string, target: DetailTarget): Promise<DetailEntry>;
  observe(id: string, target: DetailTarget): () => void;
  resetForAccountSwitch(): void;
}

const latest = new Map<string, number>();
const observers = new Map<string, DetailTarget[]>();
let request = 0;

const toStep = (s: Json): BuilderStep => ({
  map_id: Number(s.mapId),
  pos_x: Number(s.posX),
  pos_y: Number(s.posY),
  harvest: s.harvest !== false,
  direction: (s.direction ?? null) as BuilderStep["direction"],
  zones: null,
  level: Number(s.level ?? 0),
});

export const useSequenceDetailStore = create<DetailState>((set, get) => ({
  entries: {},
  generation: 0,

  async ensure(id, target) {
    const have = get().entries[id];
    if (have && have.generation === get().generation && (have.status === "complete" || (have.status === "steps" && target === "steps"))) return have;
    const mine = ++request;
    latest.set(id, mine);
    const generation = get().generation;
    const write = (entry: DetailEntry) => {
      if (latest.get(id) === mine) set({ entries: { ...get().entries, [id]: entry } });
      return get().entries[id] ?? entry;
    };
    let steps: BuilderStep[];
    try {
      const answer = await backendApi.getSequenceBuilderSteps(id);
      steps = (Array.isArray(answer) ? (answer as Json[]) : []).map(toStep);
    } catch (err) {
      console.warn("⚠️ Étapes de la séquence illisibles :", err);
      return write({ status: "failed", steps: [], items: [], dbResources: null, monsters: have?.monsters ?? null, generation });
    }
    if (target === "steps") return write({ status: "steps", steps, items: have?.items ?? [], dbResources: have?.dbResources ?? null, monsters: have?.monsters ?? null, generation });
    const [resources, sequence, monsters] = await Promise.allSettled([backendApi.getSequenceResources(id), backendApi.getSequence(id), backendApi.getSequenceMonsters(id)]);
    if (resources.status === "rejected" || sequence.status === "rejected")
      return write({ status: "steps", steps, items: [], dbResources: null, monsters: have?.monsters ?? null, generation });
    return write({
      status: "complete",
      steps,
      items: ((sequence.value as Json)?.items as Json[]) ?? [],
      dbResources: resources.value as Json,
      monsters: monsters.status === "fulfilled" ? monsters.value : (have?.monsters ?? null),
      generation,
    });
  },

  observe(id, target) {
    const list = observers.get(id) ?? [];
    list.push(target);
    observers.set(id, list);
    void get().ensure(id, target).catch(() => undefined);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const l = observers.get(id) ?? [];
      l.splice(l.indexOf(target), 1);
      if (l.length === 0) observers.delete(id);
    };
  },

  resetForAccountSwitch() {
    latest.clear();
    set({ entries: {}, generation: get().generation + 1 });
  },
}));

onSequencesRefreshed(() => {
  const store = useSequenceDetailStore;
  store.setState({ generation: store.getState().generation + 1 });
  for (const [id, targets] of observers) void store.getState().ensure(id, targets.includes("complete") ? "complete" : "steps").catch(() => undefined);
});
