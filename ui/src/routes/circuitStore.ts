// The selected circuit and the circuit list: editing rules, the 800 ms autosave outside the
// builder (one waiting timer and one running save at a time), draft mode, refreshes on the
// backend's events and the account switch.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { onCircuitsRefreshed, onSequencesRefreshed } from "../api/refresh";
import { useBotStore } from "../bot/store";
import { t } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { lastSavedStamp, routeCloudHooks } from "./hooks";
import {
  circuitDraftSig,
  completeMembers,
  generateBlockId,
  isCompleteBlock,
  pruneExclusions,
  sameName,
  type Block,
  type Circuit,
  type CircuitRecord,
  type SequenceRecord,
} from "./shared";

export const circuitTimings = { autosaveMs: 800 };

export interface CircuitStoreState {
  circuits: CircuitRecord[];
  sequences: SequenceRecord[];
  selectedCircuit: Circuit | null;
  isLoading: boolean;
  isDirty: boolean;
  lastSavedAt: number;
  transportExclusions: Record<string, unknown[]>;
  pristineSig: string;
  draftMode: boolean;
}

export interface CircuitStoreActions {
  loadCircuits(): Promise<void>;
  loadSequences(): Promise<void>;
  selectCircuit(id: string, options?: { keepDraftMode?: boolean }): Promise<void>;
  clearSelection(): Promise<void>;
  createNew(): void;
  setDraftMode(on: boolean): Promise<void>;
  updateName(name: string): void;
  updateBank(bank: string): void;
  addBlock(block: Block, index?: number): boolean;
  removeBlock(id: string): void;
  updateBlock(id: string, patch: Record<string, unknown>): boolean;
  moveBlock(from: number, to: number): void;
  reorderBlocks(blocks: Block[]): void;
  toggleDraftMember(member: { kind: "sequence" | "dungeon"; id: string }): boolean;
  resetDraftBlocks(): void;
  closeLoop(): void;
  openLoop(): void;
  save(): Promise<boolean>;
  remove(): Promise<boolean>;
  resetForAccountSwitch(): void;
}

export type CircuitStore = CircuitStoreState & CircuitStoreActions;

const INITIAL: CircuitStoreState = {
  circuits: [],
  sequences: [],
  selectedCircuit: null,
  isLoading: false,
  isDirty: false,
  lastSavedAt: 0,
  transportExclusions: {},
  pristineSig: "",
  draftMode: false,
};

// the save chain: at most one waiting timer and one running save
const chain: { timer: ReturnType<typeof setTimeout> | null; running: Promise<boolean> | null; generation: number } = { timer: null, running: null, generation: 0 };

function cancelAutosave(): void {
  if (chain.timer) clearTimeout(chain.timer);
  chain.timer = null;
}

/** Saves at once when an autosave waits, answers the running save, or does nothing. */
export function flushCircuitSave(): Promise<boolean> {
  if (chain.timer) {
    cancelAutosave();
    return runSave();
  }
  return chain.running ?? Promise.resolve(true);
}

function runSave(): Promise<boolean> {
  const previous = chain.running ?? Promise.resolve(true);
  const next = previous.catch(() => false).then(() => useCircuitStore.getState().save());
  chain.running = next;
  void next.finally(() => {
    if (chain.running === next) chain.running = null;
  });
  return next;
}

const isBotStopped = () => useBotStore.getState().botState === "stopped";

function notSynced(sequences: readonly SequenceRecord[], id: unknown): SequenceRecord | null {
  const s = sequences.find((q) => q.id === id || q.filename === id);
  return s && s.cloud_pending === true ? s : null;
}

function refuseUnsynced(s: SequenceRecord): false {
  emitJournalEvent("circuitMemberNotSynced", { name: s.name });
  return false;
}

/** Blocks stored in the circuit: the complete ones. */
const savableBlocks = (c: Circuit): Block[] => c.blocks.filter(isCompleteBlock);

export const useCircuitStore = create<CircuitStore>((set, get) => {
  /** Applies an edit of the selected circuit and schedules the autosave outside the builder. */
  function edit(change: (c: Circuit) => Circuit | null): boolean {
    const c = get().selectedCircuit;
    if (!c) return false;
    const next = change(c);
    if (!next) return false;
    const transportExclusions = next.transportExclusions ?? {};
    set({ selectedCircuit: next, transportExclusions, isDirty: next.id === "" ? true : get().isDirty });
    if (!get().draftMode && next.id !== "") {
      cancelAutosave();
      chain.timer = setTimeout(() => {
        chain.timer = null;
        void runSave();
      }, circuitTimings.autosaveMs);
      routeCloudHooks.flushCircuits();
    }
    return true;
  }
  /** A change of the block list: the loop opens unless kept, exclusions keep only consecutive pairs. */
  const withBlocks = (c: Circuit, blocks: Block[], keepLoop = false): Circuit => ({
    ...c,
    blocks,
    loopClosed: keepLoop ? c.loopClosed : false,
    transportExclusions: pruneExclusions(blocks, c.transportExclusions),
  });

  return {
    ...INITIAL,

    async loadCircuits() {
      try {
        set({ circuits: (await backendApi.listCircuits()) as CircuitRecord[] });
      } catch (err) {
        console.error("Erreur chargement circuits:", err);
      }
    },
    async loadSequences() {
      try {
        set({ sequences: (await backendApi.listSequences()) as SequenceRecord[] });
      } catch (err) {
        console.error("Erreur chargement séquences:", err);
      }
    },

    async selectCircuit(id, options = {}) {
      set({ isLoading: true });
      const generation = ++chain.generation;
      await flushCircuitSave().catch(() => false);
      try {
        const circuit = (await backendApi.getCircuit(id)) as unknown as Circuit;
        if (generation !== chain.generation) return;
        if (options.keepDraftMode && (!get().draftMode || (get().selectedCircuit && get().selectedCircuit!.id !== id))) return void set({ isLoading: false });
        const exclusions = circuit.transportExclusions ?? {};
        // a loop needs two complete members: a circuit left with one reads as open
        const read: Circuit = { ...circuit, transportExclusions: exclusions, loopClosed: circuit.loopClosed === true && completeMembers(circuit.blocks).length >= 2 };
        set({
          selectedCircuit: read,
          transportExclusions: exclusions,
          isDirty: false,
          isLoading: false,
          pristineSig: circuitDraftSig(read),
          draftMode: options.keepDraftMode ? get().draftMode : false,
        });
      } catch (err) {
        console.error("Erreur chargement circuit:", err);
        if (generation === chain.generation) set({ isLoading: false });
      }
    },

    async clearSelection() {
      ++chain.generation;
      await flushCircuitSave().catch(() => false);
      set({ selectedCircuit: null, transportExclusions: {}, isDirty: false, pristineSig: "", draftMode: false, isLoading: false });
    },

    createNew() {
      cancelAutosave();
      const circuit: Circuit = { type: "circuit", id: "", name: t("circuit.newCircuit"), bank: "nearest", blocks: [], transportExclusions: {}, loopClosed: false };
      set({ selectedCircuit: circuit, transportExclusions: {}, isDirty: true, pristineSig: circuitDraftSig(circuit) });
      emitJournalEvent("circuitCreated");
    },

    async setDraftMode(on) {
      if (on) await flushCircuitSave().catch(() => false);
      set({ draftMode: on });
    },

    updateName: (name) => void edit((c) => (c.name === name ? null : { ...c, name })),
    updateBank: (bank) => void edit((c) => (c.bank === bank ? null : { ...c, bank })),

    addBlock(block, index) {
      if (block.type === "sequence") {
        const pending = notSynced(get().sequences, block.source);
        if (pending) return refuseUnsynced(pending);
      }
      return edit((c) => {
        const blocks = [...c.blocks];
        if (index !== undefined && index >= 0 && index <= blocks.length) blocks.splice(index, 0, block);
        else blocks.push(block);
        return withBlocks(c, blocks);
      });
    },

    removeBlock: (id) => void edit((c) => (c.blocks.some((b) => b.id === id) ? withBlocks(c, c.blocks.filter((b) => b.id !== id)) : null)),

    updateBlock(id, patch) {
      if ("source" in patch) {
        const pending = notSynced(get().sequences, patch.source);
        const block = get().selectedCircuit?.blocks.find((b) => b.id === id);
        if (pending && block?.type === "sequence") return refuseUnsynced(pending);
      }
      return edit((c) => {
        const i = c.blocks.findIndex((b) => b.id === id);
        if (i < 0) return null;
        const old = c.blocks[i]!;
        if (Object.entries(patch).every(([k, v]) => JSON.stringify(old[k]) === JSON.stringify(v))) return null;
        const blocks = [...c.blocks];
        blocks[i] = { ...old, ...patch } as Block;
        return withBlocks(c, blocks, true);
      });
    },

    moveBlock(from, to) {
      if (!isBotStopped()) return;
      void edit((c) => {
        const n = c.blocks.length;
        if (from === to || from < 0 || to < 0 || from >= n || to >= n) return null;
        const blocks = [...c.blocks];
        const [moved] = blocks.splice(from, 1);
        blocks.splice(to, 0, moved!);
        return withBlocks(c, blocks);
      });
    },

    reorderBlocks(next) {
      if (!isBotStopped()) return;
      void edit((c) => {
        const ids = c.blocks.map((b) => b.id);
        const nextIds = next.map((b) => b.id);
        const sameSet = ids.length === nextIds.length && new Set(nextIds).size === nextIds.length && nextIds.every((id) => ids.includes(id));
        if (!sameSet || ids.every((id, i) => id === nextIds[i])) return null;
        return withBlocks(c, [...next], true);
      });
    },

    toggleDraftMember({ kind, id }) {
      const c = get().selectedCircuit;
      if (!c) return false;
      const i = c.blocks.findIndex((b) => (kind === "sequence" ? b.type === "sequence" && b.source === id : b.type === "dungeon" && String(b.dungeonId) === id));
      if (i >= 0) return edit((cur) => withBlocks(cur, cur.blocks.filter((_, j) => j !== i)));
      if (kind === "sequence") {
        const pending = notSynced(get().sequences, id);
        if (pending) return refuseUnsynced(pending);
      }
      const block: Block =
        kind === "sequence"
          ? { id: generateBlockId("seq"), type: "sequence", source: id, repeat: 1 }
          : { id: generateBlockId("dungeon"), type: "dungeon", dungeonId: id, repeat: 1, onDefeat: "continue", defeatsTolerated: 0 };
      return edit((cur) => withBlocks(cur, [...cur.blocks, block]));
    },

    resetDraftBlocks: () => void edit((c) => ({ ...c, blocks: [], transportExclusions: {}, loopClosed: false })),
    closeLoop: () => void edit((c) => (completeMembers(c.blocks).length >= 2 && !c.loopClosed ? { ...c, loopClosed: true } : null)),
    openLoop: () => void edit((c) => (c.loopClosed ? { ...c, loopClosed: false } : null)),

    async save() {
      const c = get().selectedCircuit;
      if (!c) return false;
      const blocks = savableBlocks(c);
      if (completeMembers(blocks).length < 1) return false;
      const circuit: Circuit = { ...c, id: c.id || `circuit_${globalThis.crypto.randomUUID()}`, blocks, loopClosed: completeMembers(blocks).length >= 2 && c.loopClosed === true };
      try {
        await backendApi.saveCircuit(circuit as never);
      } catch (err) {
        console.error("Erreur sauvegarde circuit:", err);
        return false;
      }
      const now = Date.now();
      // edits made while the save ran stay in the selection, which takes the id given at first save
      const current = get().selectedCircuit;
      const same = current !== null && current.id === c.id;
      set({ isDirty: false, lastSavedAt: now, pristineSig: circuitDraftSig(circuit), ...(same ? { selectedCircuit: { ...current, id: circuit.id } } : {}) });
      lastSavedStamp.touch(now);
      routeCloudHooks.flushCircuits();
      emitJournalEvent("circuitSaved", { name: circuit.name });
      void get().loadCircuits();
      return true;
    },

    async remove() {
      const c = get().selectedCircuit;
      if (!c || !c.id || !isBotStopped()) return false;
      const { deleteCircuitWithEffects } = await import("./deletion");
      cancelAutosave();
      return deleteCircuitWithEffects(c.id, c.name);
    },

    resetForAccountSwitch() {
      cancelAutosave();
      chain.running = null;
      ++chain.generation;
      set({ ...INITIAL });
    },
  };
});

/** The editor's derived tests. */
export const isDirtyDraft = (s: CircuitStoreState): boolean => !!s.selectedCircuit && circuitDraftSig(s.selectedCircuit) !== s.pristineSig;
export const isDuplicateName = (s: CircuitStoreState): boolean =>
  !!s.selectedCircuit && s.selectedCircuit.id === "" && s.circuits.some((c) => sameName(c.name, s.selectedCircuit!.name));
export const hasWaitingAutosave = (): boolean => chain.timer !== null;
/** Tests: the chain starts empty. */
export function resetCircuitChainForTests(): void {
  cancelAutosave();
  chain.running = null;
}

/** Re-reads the selected circuit on either refresh event, unless it is a draft or a save waits. */
export function installCircuitRefresh(): () => void {
  const reread = () => {
    const s = useCircuitStore.getState();
    if (s.selectedCircuit?.id && !s.draftMode && !hasWaitingAutosave()) void s.selectCircuit(s.selectedCircuit.id);
  };
  const a = onSequencesRefreshed(reread);
  const b = onCircuitsRefreshed(reread);
  return () => (a(), b());
}
