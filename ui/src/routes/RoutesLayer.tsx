// The routes over the map screen: the library of sequences and circuits with their deletions, the
// sequence builder's panel, the building guards and the lists kept fresh from the backend's events.
import { lazy, Suspense, useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { onCircuitsRefreshed, onSequencesRefreshed } from "../api/refresh";
import { relaunchHooks } from "../bot/relaunch";
import { useBotStore } from "../bot/store";
import { TEST_HOOKS } from "../config";
import { useT } from "../i18n";
import { onAccountSwitch } from "../settings/accountSwitch";
import { availabilityOf } from "./availability";
import { BuilderPanel } from "./BuilderPanel";
import { installBuilderMap } from "./builderMap";
import { useSequenceBuilderStore, type BuilderStep } from "./builderStore";
import { registerBuildingGuards } from "./buildingGuards";
import { installCircuitRefresh, useCircuitStore } from "./circuitStore";
import { DeleteCircuitDialog, DeleteSequenceDialog, type SequenceTarget } from "./DeleteDialogs";
import { useScreenStore } from "../mapscreen/screenStore";
import { entityActions } from "../mapscreen/slots";
import { createMemberPrune } from "./deletion";
import { useNavigationGuard } from "./navigationGuard";
import { useSequenceDetailStore } from "./sequenceDetail";
import { hasReadableId } from "./shared";
import { closeRoutesLibrary, openRoutesLibrary, useRoutesView } from "./routesView";
import { useWorldmapData } from "./worldmapData";
import { openCircuitEditor, useCircuitView } from "../circuit/view";
import "./routes.css";

// the circuit editor loads when it first opens
const CircuitEditor = lazy(() => import("../circuit/CircuitEditor"));

/** Opens the circuit editor on a new circuit, or on a saved one, in the builder. */
export function editCircuit(id: string | null): void {
  void useNavigationGuard.getState().guardedNavigate(() => {
    const c = useCircuitStore.getState();
    useCircuitStore.setState({ sequences: useWorldmapData.getState().sequences });
    if (id === null) c.createNew();
    void (id === null ? Promise.resolve() : c.selectCircuit(id)).then(() => useCircuitStore.getState().setDraftMode(true));
    openCircuitEditor();
  });
}

// another account (or none) empties every route store; loads in flight are ignored
onAccountSwitch(() => {
  useCircuitStore.getState().resetForAccountSwitch();
  useWorldmapData.getState().resetForAccountSwitch();
  useSequenceDetailStore.getState().resetForAccountSwitch();
  useSequenceBuilderStore.getState().reset();
  closeRoutesLibrary();
});

type Pending = { kind: "sequence"; target: SequenceTarget } | { kind: "circuit"; target: { id: string; name: string } } | null;

/** The mark of a listed row that did not read whole: shown with what does read. */
function UnreadableBadge({ row }: { row: { unreadable?: boolean } }) {
  const t = useT();
  if (row.unreadable !== true) return null;
  return (
    <span className="routes-badge warn" data-testid="routes-unreadable" title={t("routes.library.unreadableTooltip")}>
      {t("routes.library.unreadable")}
    </span>
  );
}

/** A row's name, else its id, else a dash (a name that did not read is null). */
const shownName = (row: { id: unknown; name: unknown }): string =>
  typeof row.name === "string" ? row.name : typeof row.id === "string" ? row.id : "—";

function Library({ onDelete, onClose }: { onDelete: (p: Pending) => void; onClose: () => void }) {
  const t = useT();
  const w = useWorldmapData();
  const stopped = useBotStore((s) => s.botState === "stopped");
  return (
    <section className="routes-panel" data-testid="routes-library" aria-label={t("routes.library.title")}>
      <div className="actions">
        <h2>{t("routes.library.title")}</h2>
        <button type="button" onClick={onClose}>
          {t("routes.library.close")}
        </button>
      </div>
      <button type="button" data-testid="routes-new-sequence" disabled={!stopped} onClick={() => void useNavigationGuard.getState().guardedNavigate(() => useSequenceBuilderStore.getState().startCreate())}>
        {t("routes.library.newSequence")}
      </button>
      <h3>{t("routes.library.sequences")}</h3>
      {w.sequences.length === 0 && <p className="routes-empty">{t("routes.library.emptySequences")}</p>}
      <ul data-testid="routes-sequences">
        {w.sequences.map((s, index) => {
          const a = availabilityOf("sequence", s.id, w);
          const readable = hasReadableId(s);
          return (
            <li key={readable ? s.id : `unreadable-${index}`} data-testid={readable ? `sequence-${s.id}` : "sequence-unreadable"}>
              <span className="name">{shownName(s)}</span>
              <UnreadableBadge row={s} />
              <span className="meta">{t("routes.library.mapCount", { count: Number(s.map_count ?? 0) })}</span>
              {a.isReferential && <span className="routes-badge" title={t("sequence.referentialLockTooltip")}>{t("sequence.referentialLockTitle")}</span>}
              {s.cloud_pending === true && <span className="routes-badge warn" title={t("availability.notSyncedTooltip")}>{t("availability.notSyncedBadge")}</span>}
              {a.lockKind === "seasonal" && (
                <span className="routes-badge warn" title={t("availability.seasonalClosedSequence")}>
                  {t("availability.seasonalBadge")}
                </span>
              )}
              {!a.isReferential && readable && (
                <button type="button" data-testid={`delete-sequence-${s.id}`} disabled={!stopped} onClick={() => onDelete({ kind: "sequence", target: { id: s.id, name: shownName(s), is_default: s.is_default === true } })}>
                  {t("routes.library.delete")}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <h3>{t("routes.library.circuits")}</h3>
      <button type="button" data-testid="routes-new-circuit" disabled={!stopped} onClick={() => editCircuit(null)}>
        {t("routes.library.newCircuit")}
      </button>
      {w.circuits.length === 0 && <p className="routes-empty">{t("routes.library.emptyCircuits")}</p>}
      <ul data-testid="routes-circuits">
        {w.circuits.map((c, index) => {
          const readable = hasReadableId(c);
          return (
            <li key={readable ? c.id : `unreadable-${index}`} data-testid={readable ? `circuit-${c.id}` : "circuit-unreadable"}>
              <span className="name">{shownName(c)}</span>
              <UnreadableBadge row={c} />
              <span className="meta">{c.sequenceIds.length}</span>
              {readable && (
                <>
                  <button type="button" data-testid={`edit-circuit-${c.id}`} disabled={!stopped} onClick={() => editCircuit(c.id)}>
                    {t("routes.library.editCircuit")}
                  </button>
                  <button type="button" data-testid={`delete-circuit-${c.id}`} disabled={!stopped} onClick={() => onDelete({ kind: "circuit", target: { id: c.id, name: shownName(c) } })}>
                    {t("routes.library.delete")}
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

declare global {
  interface Window {
    __pellmoraRoutes?: {
      openLibrary(): void;
      deleteSequence(id: string): void;
      deleteCircuit(id: string): void;
      startCreate(): void;
      appendSteps(steps: BuilderStep[], closed?: boolean): void;
      leaveBuilder(): void;
      builder(): unknown;
    };
  }
}

export function RoutesLayer() {
  useEffect(installBuilderMap, []);
  const libraryOpen = useRoutesView((v) => v.libraryOpen);
  const [pending, setPending] = useState<Pending>(null);
  const building = useSequenceBuilderStore((s) => s.mode !== "idle");
  const editingCircuit = useCircuitView((v) => v.open);
  useEffect(() => {
    const w = useWorldmapData.getState();
    void w.loadCircuits();
    const stops = [
      registerBuildingGuards(),
      installCircuitRefresh(),
      onSequencesRefreshed(() => void useWorldmapData.getState().refreshAfterSequencesChange()),
      onCircuitsRefreshed(() => void useWorldmapData.getState().loadCircuits(true)),
    ];
    // a relaunch knows the circuits locked by a seasonal member as the lists do
    const plainLock = relaunchHooks.lockOf;
    relaunchHooks.lockOf = (kind, row) => {
      const id = typeof row.id === "string" || typeof row.id === "number" ? String(row.id) : "";
      return availabilityOf(kind, id, useWorldmapData.getState()).lockKind === "seasonal" ? "seasonal" : plainLock(kind, row);
    };
    stops.push(() => void (relaunchHooks.lockOf = plainLock));
    // the circuit editor checks members against the lists the map shows
    stops.push(useWorldmapData.subscribe((v, prev) => v.sequences !== prev.sequences && useCircuitStore.setState({ sequences: v.sequences })));
    // the entity bar's menu asks for a route's deletion
    entityActions.remove = (kind, id) => {
      const w = useWorldmapData.getState();
      if (kind === "sequence") {
        const s = w.sequences.find((q) => String(q.id) === id);
        if (s) setPending({ kind: "sequence", target: { id: String(s.id), name: s.name, is_default: s.is_default === true } });
      } else {
        const c = w.circuits.find((q) => String(q.id) === id);
        if (c) setPending({ kind: "circuit", target: { id: String(c.id), name: c.name } });
      }
    };
    stops.push(() => void (entityActions.remove = () => {}));
    const prune = createMemberPrune();
    prune.start();
    if (TEST_HOOKS)
      window.__pellmoraRoutes = {
        openLibrary: openRoutesLibrary,
        deleteSequence: (id) => {
          const s = useWorldmapData.getState().sequences.find((q) => q.id === id);
          if (s) setPending({ kind: "sequence", target: { id: s.id, name: s.name, is_default: s.is_default === true } });
        },
        deleteCircuit: (id) => {
          const c = useWorldmapData.getState().circuits.find((q) => q.id === id);
          if (c) setPending({ kind: "circuit", target: { id: c.id, name: c.name } });
        },
        startCreate: () => void useNavigationGuard.getState().guardedNavigate(() => useSequenceBuilderStore.getState().startCreate()),
        appendSteps: (steps, closed) => {
          const b = useSequenceBuilderStore.getState();
          b.appendPath(steps);
          if (closed) useSequenceBuilderStore.setState({ loopClosed: true });
        },
        leaveBuilder: () => void useNavigationGuard.getState().guardedNavigate(() => useSequenceBuilderStore.getState().reset()),
        builder: () => useSequenceBuilderStore.getState(),
      };
    return () => {
      stops.forEach((s) => s());
      prune.stop();
      delete window.__pellmoraRoutes;
    };
  }, []);
  // a builder takes the map screen's side panel
  const editorHost = useScreenStore((s) => s.editorHost);
  const editor = building ? (
    <BuilderPanel />
  ) : editingCircuit ? (
    <Suspense fallback={null}>
      <CircuitEditor />
    </Suspense>
  ) : null;
  const editorShown = editor !== null;
  useEffect(() => {
    useScreenStore.getState().setEditorOpen(editorShown);
    return () => useScreenStore.getState().setEditorOpen(false);
  }, [editorShown]);
  return (
    <>
      {editor ? (editorHost ? createPortal(editor, editorHost) : editor) : libraryOpen && <Library onDelete={setPending} onClose={closeRoutesLibrary} />}
      {pending?.kind === "sequence" && <DeleteSequenceDialog sequence={pending.target} onClose={() => setPending(null)} />}
      {pending?.kind === "circuit" && <DeleteCircuitDialog circuit={pending.target} onClose={() => setPending(null)} />}
    </>
  );
}
