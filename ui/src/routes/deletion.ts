// Deleting circuits and sequences with what goes with them (schedules, journal, cloud copies), and
// pruning sequences deleted on this computer out of the circuits.
import { backendApi } from "../api/backend";
import { onCircuitsRefreshed } from "../api/refresh";
import { useBotStore } from "../bot/store";
import { t as textOf } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { deletedSequenceIds } from "./availability";
import { useCircuitStore } from "./circuitStore";
import { lastSavedStamp, routeCloudHooks, routeHooks } from "./hooks";
import { errorText, type Json } from "./shared";
import { useWorldmapData } from "./worldmapData";

export interface ImpactedCircuit {
  circuitId: string;
  name: string;
  before: number;
  after: number;
  willBeDeleted: boolean;
}
export interface DeletionImpact {
  /** False when the impact could not be read (the circuits are then treated as possibly changed). */
  read: boolean;
  updated: ImpactedCircuit[];
  deleted: ImpactedCircuit[];
}

/** Reads which circuits lose the sequence and which go with it; an unreadable answer gives an empty impact. */
export async function readDeletionImpact(sequenceId: string): Promise<DeletionImpact> {
  let rows: Json[];
  try {
    const answer = await backendApi.getSequenceDeletionImpact(sequenceId);
    if (!Array.isArray(answer)) throw new Error("réponse illisible");
    rows = answer as Json[];
  } catch (err) {
    console.warn("⚠️ Relecture de l'impact de suppression échouée (créneaux des circuits impactés potentiellement non purgés en mémoire):", err);
    return { read: false, updated: [], deleted: [] };
  }
  const counts = new Map(useWorldmapData.getState().circuits.map((c) => [String(c.id), Number(c.sequence_count)]));
  const list = rows.map((r): ImpactedCircuit => {
    const after = Number(r.remainingSequences) || 0;
    const known = counts.get(String(r.circuitId));
    return { circuitId: String(r.circuitId), name: String(r.name ?? ""), before: known !== undefined && Number.isFinite(known) && known > after ? known : after + 1, after, willBeDeleted: r.willBeDeleted === true };
  });
  return { read: true, updated: list.filter((c) => !c.willBeDeleted), deleted: list.filter((c) => c.willBeDeleted) };
}

const botStopped = () => useBotStore.getState().botState === "stopped";

/** Deletes a sequence after its impact was shown; answers whether it is gone. */
export async function deleteSequenceWithEffects(sequence: { id: string; name: string; is_default?: boolean }, impact: DeletionImpact): Promise<boolean> {
  if (sequence.is_default === true || !botStopped()) return false;
  try {
    // backendApi waits for the settings writes and remembers the id among the deleted ones
    await backendApi.deleteSequence(sequence.id);
  } catch (err) {
    const text = errorText(err);
    emitJournalEvent("sequenceDeleteFailed", { name: sequence.name }, text.includes("Séquence non trouvée") ? { detail: textOf("journal.sequenceDeleteFailedDetail") } : { detail: text });
    return false;
  }
  routeHooks.dropSchedule("sequence", sequence.id);
  for (const c of impact.deleted) {
    routeHooks.dropSchedule("circuit", c.circuitId);
    emitJournalEvent("circuitDeleted", { name: c.name });
  }
  emitJournalEvent("sequenceDeleted", { name: sequence.name });
  lastSavedStamp.touch();
  routeCloudHooks.allowEmptyPush("sequences");
  routeCloudHooks.flushSequences();
  if (!impact.read || impact.deleted.length > 0) routeCloudHooks.allowEmptyPush("circuits");
  routeCloudHooks.flushCircuits();
  return true;
}

/** Deletes a circuit (the confirmation was answered); answers whether it is gone. */
export async function deleteCircuitWithEffects(id: string, name: string): Promise<boolean> {
  if (!id || !botStopped()) return false;
  routeHooks.dropSchedule("circuit", id);
  try {
    await backendApi.deleteCircuit(id);
  } catch (err) {
    console.error("❌ Erreur suppression circuit:", err);
    return false;
  }
  const now = Date.now();
  const store = useCircuitStore.getState();
  useCircuitStore.setState({
    ...(store.selectedCircuit?.id === id ? { selectedCircuit: null, transportExclusions: {}, pristineSig: "", draftMode: false } : {}),
    circuits: store.circuits.filter((c) => c.id !== id && c.filename !== id),
    lastSavedAt: now,
  });
  lastSavedStamp.touch(now);
  routeCloudHooks.allowEmptyPush("circuits");
  routeCloudHooks.flushCircuits();
  emitJournalEvent("circuitDeleted", { name });
  void useCircuitStore.getState().loadCircuits();
  return true;
}

export const pruneTimings = { waitMs: 1000 };

/** The member prune: after a wait (restarted by each request), removes deleted sequences from the circuits. */
export function createMemberPrune() {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unlisten: (() => void) | null = null;
  async function run(): Promise<void> {
    const ids = deletedSequenceIds();
    if (ids.length === 0 || !routeCloudHooks.firstExchangeDone()) return;
    try {
      const answer = await backendApi.pruneDeletedSequencesFromCircuits(ids);
      const rows = Array.isArray(answer) ? (answer as Json[]) : [];
      const gone = rows.filter((r) => r.deleted === true);
      for (const r of gone) {
        routeHooks.dropSchedule("circuit", String(r.circuitId));
        emitJournalEvent("circuitDeleted", { name: String(r.name ?? "") });
      }
      if (gone.length > 0) routeCloudHooks.allowEmptyPush("circuits");
      if (rows.length > 0) {
        routeCloudHooks.flushCircuits();
        console.info("🧹 Séquences supprimées retirées de " + rows.length + " circuit(s) :", rows.map((r) => String(r.name ?? "")).join(", "));
      }
    } catch (err) {
      console.warn("⚠️ Nettoyage des circuits impossible :", err);
    }
  }
  const request = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void run();
    }, pruneTimings.waitMs);
  };
  return {
    request,
    /** Sign-in: listen to circuit refreshes and ask for one prune. */
    start() {
      unlisten?.();
      unlisten = onCircuitsRefreshed(request);
      request();
    },
    /** Sign-out: the listener and the waiting request go. */
    stop() {
      unlisten?.();
      unlisten = null;
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
