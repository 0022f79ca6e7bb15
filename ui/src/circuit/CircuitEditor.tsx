// The circuit editor beside the map: the header with the name and the save, the creation guide,
// the palette, the flow of blocks with the computed legs between members, the order gauge, and
// the panel of the selected block. It edits the selected circuit of the circuit store.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { backendApi } from "../api/backend";
import { gameTextNames } from "../i18n/gameTexts";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { mergeWithDefaults } from "../settings/records";
import { loadSettings } from "../settings/entitySettings";
import { useAppStore } from "../stores/app";
import { isDirtyDraft, isDuplicateName, useCircuitStore } from "../routes/circuitStore";
import { useNavigationGuard } from "../routes/navigationGuard";
import { completeMembers, isCompleteBlock, isMember, type Block } from "../routes/shared";
import { clampRepeat, NAME_MAX, newBlock, paletteEntries, pauseFields, pauseRange, REPEAT_MAX, REPEAT_MIN, saveBlockedReason, type PaletteKind, type SaveBlocked } from "./blocks";
import { computeLegs, currentPlan, hoverNode, isLegNode, knownConnections, legNodeId, orderPass, resetFlow, useFlowStore, type DungeonRow, type LegState } from "./flowStore";
import { gaugePercent, movableRuns, type Connection, type PlannedLeg } from "./plan";
import { closeCircuitEditor } from "./view";
import { bankChoice, endPointPick, endTransportPick, pickAt, pickTargets, sequenceChoice, startPointPick, startTransportPick, usePointPick, useTransportPick, type PointPickKind } from "./mapPick";
import { destinationsOf, distance, kindOf, orderDepartures, pointAt, readNetwork, recommendedPair, type Coords, type TransportNetwork, type TransportPoint } from "./transports";
import { CircuitSettingsSidebar } from "../entityPanels/CircuitSettingsSidebar";
import { resourceTypesOf } from "../entityPanels/panelRules";
import { SequenceSettingsPanel } from "../entityPanels/SequenceSettingsPanel";
import { useWorldmapData } from "../routes/worldmapData";
import { bankPois } from "../world/pointSources";
import "./circuit.css";

const PALETTE_LABEL: Record<PaletteKind, string> = {
  sequence: "sequence.label",
  dungeon: "dungeon.label",
  transport: "circuit.transport",
  depot: "circuit.bankDeposit",
  pause: "circuit.pause",
  hunt: "circuit.blockTypeHunt",
};
const BLOCKED_TEXT: Record<SaveBlocked, [string, string | null]> = {
  noCompleteMember: ["circuit.noBlocks", "saveBlocked.noMemberDesc"],
  incompleteBlock: ["circuit.incompleteBlock", "circuit.incompleteBlockDesc"],
  loopOpen: ["sequence.optimizeLoopOpenTitle", "circuit.orderLoopOpenText"],
  nameDuplicate: ["circuit.builderNameDuplicate", null],
  nameTooLong: ["saveBlocked.nameTooLongTitle", null],
  unchanged: ["saveBlocked.unchangedTitle", "saveBlocked.unchangedDesc"],
};

function readDungeons(rows: unknown): DungeonRow[] {
  return (Array.isArray(rows) ? (rows as Record<string, unknown>[]) : []).flatMap((r) =>
    typeof r?.id === "number"
      ? [{
          id: r.id,
          nameId: typeof r.nameId === "number" ? r.nameId : null,
          entranceMapId: typeof r.entranceMapId === "number" ? r.entranceMapId : null,
          worldMap: Number(r.worldMap ?? 1) || 1,
          coords: Array.isArray(r.coords) ? (r.coords as [number, number]) : null,
          rooms: Array.isArray(r.rooms) ? r.rooms.length : 0,
        }]
      : [],
  );
}

/** Reads the lists and settings the editor needs once it opens. */
function useEditorData(circuitId: string) {
  useEffect(() => {
    let live = true;
    void (async () => {
      const settings = mergeWithDefaults(circuitId ? await loadSettings("circuit", circuitId) : { transportStrategy: "3" }, "circuit");
      if (live) useFlowStore.setState({ strategy: String(settings.transportStrategy ?? "3"), optimizedPath: settings.optimizedPath !== false });
    })();
    void backendApi
      .listDungeons()
      .then(async (rows) => {
        const dungeons = readDungeons(rows);
        const names = await gameTextNames(dungeons.flatMap((d) => (d.nameId === null ? [] : [d.nameId])), useAppStore.getState().locale);
        if (live) useFlowStore.setState({ dungeons, dungeonNames: Object.fromEntries(dungeons.map((d) => [d.id, d.nameId !== null ? names.get(d.nameId) ?? "" : ""])) });
      })
      .catch((err: unknown) => console.warn("⚠️ Donjons indisponibles :", err));
    void backendApi.warmTransportWorker();
    return () => void (live = false);
  }, [circuitId]);
}

function Guide({ members, loopClosed, saved }: { members: number; loopClosed: boolean; saved: boolean }) {
  const t = useT();
  const store = useCircuitStore.getState();
  const step = (done: boolean, title: string, extra?: ReactNode, blocking = false) => (
    <li className={done ? "done" : blocking ? "blocking" : ""}>
      <span>{title}</span>
      {done && <span className="routes-badge">{t("circuit.guide.done")}</span>}
      {extra}
    </li>
  );
  const blocking = members >= 2 && !loopClosed;
  return (
    <section className="circuit-guide" data-testid="circuit-guide" aria-label={t("circuit.guide.title")}>
      <h3>{t("circuit.guide.title")}</h3>
      <ol>
        {step(members >= 1, t("circuit.guide.addTitle"))}
        {step(members >= 2, t("circuit.guide.organizeTitle"))}
        {step(
          loopClosed,
          t("circuit.guide.closeTitle"),
          <>
            {blocking && <p className="save-blocked">{t("circuit.guide.closeBlockingDesc")}</p>}
            {loopClosed ? (
              <button type="button" data-testid="circuit-open-loop" onClick={() => store.openLoop()}>
                {t("circuit.guide.openAction")}
              </button>
            ) : (
              <button type="button" data-testid="circuit-close-loop" disabled={members < 2} onClick={() => store.closeLoop()}>
                {t("circuit.guide.closeAction")}
              </button>
            )}
          </>,
          blocking,
        )}
        {!saved && step(false, t("circuit.guide.saveTitle"))}
      </ol>
    </section>
  );
}

function Palette({ onAdd }: { onAdd: (kind: PaletteKind) => void }) {
  const t = useT();
  const optimized = useFlowStore((s) => s.optimizedPath);
  const attention = useFlowStore((s) => s.paletteAttention);
  return (
    <section className={attention ? "circuit-palette attention" : "circuit-palette"} data-testid="circuit-palette" aria-label={t("circuit.addBlock")}>
      <h3>{t("circuit.addBlock")}</h3>
      <div className="palette-items">
        {paletteEntries(optimized).map((e) => (
          <span key={e.kind} className="palette-item" title={e.disabledReason ? t(e.disabledReason) : undefined} data-testid={`palette-${e.kind}-wrap`}>
            <button type="button" data-testid={`palette-${e.kind}`} aria-disabled={e.disabledReason ? true : undefined} aria-describedby={e.disabledReason ? `palette-why-${e.kind}` : undefined} onClick={() => !e.disabledReason && onAdd(e.kind)}>
              {t(PALETTE_LABEL[e.kind])}
            </button>
            {e.disabledReason && (
              <span id={`palette-why-${e.kind}`} className="visually-hidden">
                {t(e.disabledReason)}
              </span>
            )}
          </span>
        ))}
      </div>
    </section>
  );
}

function legLabel(t: (k: string, o?: Record<string, unknown>) => string, state: LegState | undefined, loop: boolean): { text: string; tone: string } {
  const suffix = loop ? t("circuit.legReturn") : "";
  if (!state || state.status === "computing") return { text: t("circuit.computing") + suffix, tone: "computing" };
  if (state.status === "notFound") return { text: t("circuit.noPathFound") + suffix, tone: "none" };
  const c: Connection = state.connection;
  const crossing = c.steps.find((s) => s.type === "world_crossing");
  const kind = crossing
    ? `${t("circuit.block.worldCrossing")}${crossing.gate_name ? ` · ${crossing.gate_name}` : ""}${crossing.world_name ? ` → ${crossing.world_name}` : ""}`
    : c.steps.some((s) => s.type === "zaap")
      ? t("circuit.transportTypeZaap")
      : c.steps.some((s) => s.type === "havresac")
        ? t("circuit.transportTypeHavresac")
        : c.steps.some((s) => s.type === "transporter")
          ? t("circuit.transportTypeTransporter")
          : t("circuit.walk");
  return { text: `${kind} — ${t("circuit.legDuration", { minutes: Math.max(1, Math.round(c.total_time_s / 60)), kamas: c.total_kamas })}${suffix}`, tone: "done" };
}

function LegMarker({ leg }: { leg: PlannedLeg }) {
  const t = useT();
  const state = useFlowStore((s) => s.legs[leg.key]);
  const node = legNodeId(leg.key);
  const selected = useFlowStore((s) => s.selectedBlockId === node);
  const hovered = useFlowStore((s) => s.hoveredNodeId === node);
  const { text, tone } = legLabel(t, state, leg.kind === "loop");
  return (
    <li className={["circuit-leg", tone, selected ? "selected" : "", hovered ? "hovered" : ""].join(" ")} data-testid="circuit-leg" data-leg-state={state?.status ?? "computing"} data-node={node} onMouseEnter={() => hoverNode(node)} onMouseLeave={() => hoverNode(null, node)}>
      <button type="button" className="leg-main" aria-pressed={selected} onClick={() => useFlowStore.setState({ selectedBlockId: selected ? null : node, insertAt: null })}>
        <span aria-hidden="true">↓</span> {leg.kind === "depotIn" || leg.kind === "depotOut" ? `${t("circuit.bankDeposit")} · ` : ""}
        {text}
      </button>
    </li>
  );
}

/** The read-only detail of a computed leg: where its trip leaves and arrives, and what it costs. */
export function LegPanel({ node }: { node: string }) {
  const t = useT();
  const leg = currentPlan().active.find((l) => legNodeId(l.key) === node);
  const state = useFlowStore((s) => (leg ? s.legs[leg.key] : undefined));
  const c = state?.status === "done" ? state.connection : null;
  const trip = (c?.steps.find((s) => s.type !== "walk") ?? null) as { from?: unknown; to?: unknown } | null;
  const cell = (v: unknown) => (Array.isArray(v) && v.length >= 2 ? `[${Number(v[0])}, ${Number(v[1])}]` : "—");
  return (
    <section className="circuit-panel" data-testid="circuit-leg-panel" aria-label={t("circuit.configureTransport")}>
      <div className="actions">
        <h3>
          {t("circuit.configureTransport")} <span className="routes-badge">{t("common.auto")}</span>
        </h3>
        <button type="button" data-testid="circuit-deselect" onClick={() => useFlowStore.setState({ selectedBlockId: null })}>
          {t("common.deselect")}
        </button>
      </div>
      {!state || state.status === "computing" ? (
        <p>{t("circuit.computing")}</p>
      ) : !c ? (
        <p className="save-blocked">{t("circuit.noPathFound")}</p>
      ) : (
        <dl className="circuit-leg-detail">
          <dt>{t("circuit.departure")}</dt>
          <dd>{cell(trip?.from ?? c.from)}</dd>
          <dt>{t("circuit.destination")}</dt>
          <dd>{cell(trip?.to ?? c.to)}</dd>
          <dt>{t("common.auto")}</dt>
          <dd>{t("circuit.legDuration", { minutes: Math.max(1, Math.round(c.total_time_s / 60)), kamas: c.total_kamas })}</dd>
        </dl>
      )}
    </section>
  );
}

function useBlockTitle() {
  const t = useT();
  const sequences = useCircuitStore((s) => s.sequences);
  const dungeonNames = useFlowStore((s) => s.dungeonNames);
  return (b: Block): string => {
    if (b.type === "sequence") return sequences.find((q) => q.id === b.source)?.name ?? t("circuit.chooseSequence");
    if (b.type === "dungeon") return b.dungeonId === null || b.dungeonId === undefined ? t("circuit.chooseDungeon") : dungeonNames[Number(b.dungeonId)] || t("dungeon.unnamed", { id: b.dungeonId });
    if (b.type === "pause") {
      const [min, max] = pauseRange(b);
      return `${t("circuit.pause")} · ${t("circuit.pauseSummary", { min, max })}`;
    }
    if (b.type === "depot") return `${t("circuit.bankDeposit")} · ${b.bank === "nearest" ? t("circuit.bankNearest") : String(b.bank || "—")}`;
    if (b.type === "transport") return t("circuit.transport");
    return b.type;
  };
}

function Flow({ blocks, running }: { blocks: Block[]; running: boolean }) {
  const t = useT();
  const store = useCircuitStore.getState();
  const selected = useFlowStore((s) => s.selectedBlockId);
  const hovered = useFlowStore((s) => s.hoveredNodeId);
  const insertAt = useFlowStore((s) => s.insertAt);
  const loopClosed = useCircuitStore((s) => s.selectedCircuit?.loopClosed === true);
  const draft = useCircuitStore((s) => s.draftMode);
  const title = useBlockTitle();
  const plan = currentPlan();
  const legsBefore = new Map<string, PlannedLeg[]>();
  for (const l of plan.active) if (l.before) legsBefore.set(l.before, [...(legsBefore.get(l.before) ?? []), l]);
  const tail = plan.active.filter((l) => l.before === null);
  let member = 0;
  const onKey = (e: React.KeyboardEvent, b: Block) => {
    const field = (e.target as HTMLElement).closest("input, textarea, select");
    if (draft && !field && (e.key === "Delete" || e.key === "Backspace") && !(isMember(b) && completeMembers(blocks).length <= 1 && isCompleteBlock(b))) {
      e.preventDefault();
      store.removeBlock(b.id);
      useFlowStore.setState({ selectedBlockId: null });
    }
  };
  return (
    <section className="circuit-flow" aria-label={t("circuit.flowTitle")}>
      <h3>
        {t("circuit.flowTitle")} <span className="routes-badge" data-testid="circuit-loop-state">{loopClosed ? t("circuit.loopClosed") : t("circuit.loopOpen")}</span>
      </h3>
      <ol data-testid="circuit-blocks">
        {blocks.map((b, i) => {
          const isMem = isMember(b);
          if (isMem) member++;
          const incomplete = !isCompleteBlock(b);
          const only = isMem && completeMembers(blocks).length <= 1 && !incomplete;
          return [
            ...(legsBefore.get(b.id) ?? []).map((l) => <LegMarker key={`leg-${l.key}-${b.id}`} leg={l} />),
            <li key={`ins-${b.id}`} className="circuit-insert">
              <button type="button" className="link" data-testid={`circuit-insert-${i}`} aria-pressed={insertAt === i} aria-label={t("circuit.insertHere")} onClick={() => useFlowStore.setState((s) => ({ insertAt: i, selectedBlockId: null, paletteAttention: s.paletteAttention + 1 }))}>
                +
              </button>
            </li>,
            <li key={b.id} className={["circuit-block", b.type, selected === b.id ? "selected" : "", hovered === b.id ? "hovered" : "", incomplete ? "incomplete" : ""].join(" ")} data-testid={`circuit-block-${i}`} data-block-type={b.type} data-node={b.id} onKeyDown={(e) => onKey(e, b)} onMouseEnter={() => hoverNode(b.id)} onMouseLeave={() => hoverNode(null, b.id)}>
              <button type="button" className="block-main" aria-pressed={selected === b.id} onClick={() => useFlowStore.setState({ selectedBlockId: selected === b.id ? null : b.id, insertAt: null })}>
                {isMem && <span className="block-number">{member}</span>}
                <span className="name">{title(b)}</span>
                {incomplete && <span className="routes-badge warn">{t("circuit.incompleteBlock")}</span>}
              </button>
              <span className="block-actions">
                <button type="button" data-testid={`circuit-up-${i}`} disabled={running || i === 0} aria-label={t("circuit.reorder.moveUp")} onClick={() => store.moveBlock(i, i - 1)}>
                  ↑
                </button>
                <button type="button" data-testid={`circuit-down-${i}`} disabled={running || i === blocks.length - 1} aria-label={t("circuit.reorder.moveDown")} onClick={() => store.moveBlock(i, i + 1)}>
                  ↓
                </button>
                {!only && (
                  <button type="button" data-testid={`circuit-remove-${i}`} aria-label={t("circuit.removeBlock")} onClick={() => (store.removeBlock(b.id), selected === b.id && useFlowStore.setState({ selectedBlockId: null }))}>
                    ✕
                  </button>
                )}
              </span>
            </li>,
          ];
        })}
        {tail.map((l) => (
          <LegMarker key={`loop-${l.key}`} leg={l} />
        ))}
      </ol>
    </section>
  );
}

function OrderGauge({ blocks }: { blocks: Block[] }) {
  const t = useT();
  const loopClosed = useCircuitStore((s) => s.selectedCircuit?.loopClosed === true);
  const order = useFlowStore((s) => s.order);
  const legs = useFlowStore((s) => s.legs);
  const stopped = useBotStore((s) => s.botState === "stopped");
  const sequences = useCircuitStore((s) => s.sequences);
  const dungeons = useFlowStore((s) => s.dungeons);
  const holding = useRef(false);
  if (completeMembers(blocks).length < 2) return null;
  void legs;
  const percent = gaugePercent(
    blocks,
    (b) => (b.type === "sequence" ? { mapCount: Number(sequences.find((q) => q.id === b.source)?.map_count ?? 0) } : { rooms: dungeons.find((d) => String(d.id) === String(b.dungeonId))?.rooms ?? 0 }),
    knownConnections(currentPlan()),
  );
  const nothing = movableRuns(blocks).length === 0;
  const message = !stopped ? "sequence.optimizeUnavailable" : nothing ? "circuit.orderNothingToReorder" : order.message;
  const press = async () => {
    if (!loopClosed) return useCircuitStore.getState().closeLoop();
    holding.current = true;
    while ((await orderPass()) && holding.current) {
      // the next pass starts from the order this one made
    }
  };
  const fmt = (s: number) => `${Math.round(s / 60)} min`;
  return (
    <section className="circuit-order" data-testid="circuit-order">
      <button
        type="button"
        className={!stopped || order.state === "exhausted" || nothing ? "ring unavailable" : "ring"}
        data-testid="circuit-order-gauge"
        aria-label={loopClosed ? t("circuit.orderAria", { percent }) : t("circuit.orderLoopOpenAria")}
        disabled={order.state === "running"}
        onPointerUp={() => (holding.current = false)}
        onPointerLeave={() => (holding.current = false)}
        onClick={() => void press().finally(() => (holding.current = false))}
      >
        {loopClosed ? `${percent} %` : "↻"}
      </button>
      <div>
        <div>{loopClosed ? t("circuit.orderOptimize") : t("circuit.orderLoopOpenText")}</div>
        {message && <div className="save-blocked" data-testid="circuit-order-message">{t(message)}</div>}
        <div className="save-blocked">{t("circuit.orderKeepManual")}</div>
        {order.startS !== null && (
          <div data-testid="circuit-order-trips">
            {t("circuit.orderTripsDuration", { from: `${t("circuit.orderFrom")} ${fmt(order.startS)}`, to: `${t("circuit.orderNow")} ${fmt(Math.max(0, order.startS - order.gainedS))}` })}
          </div>
        )}
      </div>
    </section>
  );
}

function RepeatField({ block, label }: { block: Block; label: string }) {
  const t = useT();
  return (
    <label>
      {t(label)}
      <input type="number" min={REPEAT_MIN} max={REPEAT_MAX} value={clampRepeat(block.repeat)} data-testid="block-repeat" onChange={(e) => useCircuitStore.getState().updateBlock(block.id, { repeat: clampRepeat(e.target.value) })} />
    </label>
  );
}

/** The panel's "choose on the map" toggle for a bank or a sequence; the pick ends with the panel. */
function PointMapPick({ block, kind, centre, choose }: { block: Block; kind: PointPickKind; centre: Coords | null; choose: (target: { cell: Coords; sequenceId?: string }) => boolean }) {
  const t = useT();
  const on = usePointPick((s) => s.pick?.blockId === block.id && s.pick.kind === kind);
  useEffect(() => () => endPointPick(block.id), [block.id]);
  const start = () =>
    startPointPick(block.id, kind, centre, (target) => {
      if (choose(target)) endPointPick(block.id);
    });
  return (
    <div className="actions">
      <button type="button" aria-pressed={on} data-testid={`${kind}-select-from-map`} onClick={() => (on ? endPointPick(block.id) : start())}>
        {t("circuit.selectFromMap")}
      </button>
    </div>
  );
}

export function SequencePanel({ block, previous }: { block: Block; previous: Coords | null }) {
  const t = useT();
  const sequences = useCircuitStore((s) => s.sequences);
  const circuitId = useCircuitStore((s) => String(s.selectedCircuit?.id ?? ""));
  const chosen = sequences.find((q) => q.id === block.source);
  const [query, setQuery] = useState("");
  const current = sequences.find((s) => s.id === block.source);
  const chooseOnMap = ({ sequenceId }: { sequenceId?: string }) => {
    const choice = sequenceChoice(sequences.find((s) => s.id === sequenceId), useWorldmapData.getState().seasonalSequenceIds);
    if ("refused" in choice) {
      // the store refuses a sequence not yet sent to the cloud, and says so in the journal
      if (choice.refused === "notSynced") useCircuitStore.getState().updateBlock(block.id, { source: sequenceId });
      return false;
    }
    useCircuitStore.getState().updateBlock(block.id, { source: choice.source });
    return true;
  };
  const list = sequences
    .filter((s) => s.name.toLowerCase().includes(query.trim().toLowerCase()))
    .sort((a, b) => (a.id === block.source ? -1 : b.id === block.source ? 1 : a.name.localeCompare(b.name)));
  return (
    <>
      <label>
        {t("circuit.searchInList")}
        <input type="search" value={query} data-testid="sequence-search" onChange={(e) => setQuery(e.target.value)} />
      </label>
      <PointMapPick block={block} kind="sequence" centre={(current?.start_coords as Coords | undefined) ?? previous} choose={chooseOnMap} />
      <ul className="picker" data-testid="sequence-picker">
        {list.map((s) => (
          <li key={s.id}>
            <button type="button" aria-pressed={s.id === block.source} data-testid={`pick-sequence-${s.id}`} onClick={() => (endPointPick(block.id), useCircuitStore.getState().updateBlock(block.id, { source: s.id }))}>
              <span className="name">{s.name}</span>
              {s.cloud_pending === true && <span className="routes-badge warn">{t("availability.notSyncedBadge")}</span>}
            </button>
          </li>
        ))}
      </ul>
      {block.source !== "" && <RepeatField block={block} label="sequence.repeatPerTour" />}
      {block.source !== "" && circuitId !== "" && chosen && (
        <SequenceSettingsPanel
          sequenceId={String(block.source)}
          mode="member"
          circuitId={circuitId}
          mapCount={Number(chosen.map_count ?? 0)}
          resourceTypes={resourceTypesOf(chosen.resource_types ?? chosen.resources)}
          monsterIds={Array.isArray(chosen.monster_ids) ? chosen.monster_ids.filter((m): m is number => typeof m === "number") : null}
          repeatCount={clampRepeat(block.repeat)}
        />
      )}
    </>
  );
}

function DungeonPanel({ block }: { block: Block }) {
  const t = useT();
  const dungeons = useFlowStore((s) => s.dungeons);
  const names = useFlowStore((s) => s.dungeonNames);
  const gone = block.dungeonId !== null && dungeons.length > 0 && !dungeons.some((d) => String(d.id) === String(block.dungeonId));
  return (
    <>
      {gone && <p className="routes-badge warn">{t("circuit.dungeonUnavailable")}</p>}
      <label>
        {t("circuit.chooseDungeon")}
        <select value={block.dungeonId === null ? "" : String(block.dungeonId)} data-testid="dungeon-picker" onChange={(e) => e.target.value && useCircuitStore.getState().updateBlock(block.id, { dungeonId: Number(e.target.value), lastRoom: null })}>
          <option value="">—</option>
          {dungeons.map((d) => (
            <option key={d.id} value={d.id}>
              {names[d.id] || t("dungeon.unnamed", { id: d.id })}
            </option>
          ))}
        </select>
      </label>
      {block.dungeonId !== null && <RepeatField block={block} label="circuit.dungeonsPerTour" />}
    </>
  );
}

function PausePanel({ block }: { block: Block }) {
  const t = useT();
  const [min, max] = pauseRange(block);
  const behavior = String(block.behavior ?? (block.disconnectDuringPause ? "closed" : "moving"));
  const write = (range: [number, number], b: string) => useCircuitStore.getState().updateBlock(block.id, pauseFields(range, b));
  const num = (v: string) => Math.max(1, Math.min(1440, Math.round(Number(v)) || 1));
  return (
    <>
      <label>
        {t("circuit.pauseMin")}
        <input type="number" min={1} max={1440} value={min} data-testid="pause-min" onChange={(e) => write([num(e.target.value), max], behavior)} />
      </label>
      <label>
        {t("circuit.pauseMax")}
        <input type="number" min={1} max={1440} value={max} data-testid="pause-max" onChange={(e) => write([min, num(e.target.value)], behavior)} />
      </label>
      <fieldset>
        <legend>{t("circuit.pauseBehavior")}</legend>
        {(["still", "moving", "closed"] as const).map((b) => (
          <label key={b} className="radio">
            <input type="radio" name={`pause-${block.id}`} checked={behavior === b} onChange={() => write([min, max], b)} />
            {t(`settingsBlocks.pauseBehavior${b[0]!.toUpperCase()}${b.slice(1)}`)}
          </label>
        ))}
      </fieldset>
    </>
  );
}

interface Bank {
  coords: [number, number];
  zone: string;
}
/** The banks of the world the map shows, the one the depot's map pick chooses on. */
function useBanks(): Bank[] {
  const world = useAppStore((s) => s.selectedWorldId);
  const [banks, setBanks] = useState<Bank[]>([]);
  useEffect(() => {
    let live = true;
    setBanks([]);
    void bankPois(world).then(async (rows) => {
      const list = rows.filter((r) => Array.isArray(r.coords));
      const names = await gameTextNames(list.flatMap((r) => (typeof r.zoneNameId === "number" ? [r.zoneNameId] : [])), useAppStore.getState().locale);
      if (live) setBanks(list.map((r) => ({ coords: r.coords as [number, number], zone: typeof r.zoneNameId === "number" ? names.get(r.zoneNameId) ?? "" : "" })));
    });
    return () => void (live = false);
  }, [world]);
  return banks;
}

/** The shown world's transport network and the transports reachable from the previous member (null: no filtering). */
function useNetwork(previous: Coords | null): { network: TransportNetwork | null; reachable: Set<string> | null; names: Map<number, string> } {
  const [network, setNetwork] = useState<TransportNetwork | null>(null);
  const [names, setNames] = useState<Map<number, string>>(() => new Map());
  const [reach, setReach] = useState<Coords[] | null>(null);
  useEffect(() => {
    let live = true;
    void backendApi
      .getTransportNetwork(useAppStore.getState().selectedWorldId)
      .then(async (answer: unknown) => {
        const n = readNetwork(answer);
        const texts = await gameTextNames(n.points.flatMap((p) => (p.nameId === null ? [] : [p.nameId])), useAppStore.getState().locale).catch(() => new Map<number, string>());
        if (!live) return;
        setNetwork(n);
        setNames(texts);
      })
      .catch((err: unknown) => {
        console.warn("⚠️ Transports indisponibles :", err);
        if (live) setNetwork({ multiplier: 10, points: [] });
      });
    return () => void (live = false);
  }, []);
  const key = previous?.join(",") ?? "";
  useEffect(() => {
    let live = true;
    setReach(null);
    // off the game's graph the backend refuses: the departures are then not filtered
    if (previous)
      void backendApi
        .computeReachableTransports(previous)
        .then((list: unknown) => live && setReach(Array.isArray(list) ? (list as unknown[]).filter((c): c is Coords => Array.isArray(c) && c.length === 2) : null))
        .catch(() => live && setReach(null));
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const reachable = network && reach ? new Set(network.points.filter((p) => reach.some((c) => c[0] === p.coords[0] && c[1] === p.coords[1])).map((p) => p.id)) : null;
  return { network, reachable, names };
}

const TRANSPORT_FILTERS: { kind: string; label: string }[] = [
  { kind: "zaap", label: "circuit.zaaps" },
  { kind: "boat", label: "circuit.boats" },
  { kind: "brigandin", label: "circuit.transporters" },
];

/** The panel's hand-over to the map: what the map offers at each step and what its click chooses. */
function TransportMapPick({ block, network, reachable, chosen, previous, nameOf, choose }: { block: Block; network: TransportNetwork; reachable: Set<string> | null; chosen: TransportPoint | null; previous: Coords | null; nameOf: (p: TransportPoint) => string; choose: (p: TransportPoint) => void }) {
  const t = useT();
  const step = useTransportPick((s) => (s.pick?.blockId === block.id ? s.pick.step : null));
  const reachKey = reachable ? [...reachable].sort().join(";") : "";
  const name = chosen ? nameOf(chosen) : null;
  useEffect(() => () => endTransportPick(block.id), [block.id]);
  useEffect(() => {
    if (!step) return;
    const departure = step === "destination" ? chosen : null;
    const pickCell = (cell: Coords) => {
      const hit = pickAt(network, step, departure, reachable, cell);
      if (!hit) return;
      if ("departure" in hit) {
        choose(hit.departure);
        useTransportPick.setState((s) => (s.pick?.blockId === block.id ? { pick: { ...s.pick, step: "destination" } } : s));
        return;
      }
      endTransportPick(block.id);
      useCircuitStore.getState().updateBlock(block.id, { destCoords: hit.destination.coords, destTextId: hit.destination.textId, destCost: hit.destination.cost });
    };
    useTransportPick.setState((s) => (s.pick?.blockId === block.id ? { pick: { ...s.pick, active: pickTargets(network, departure, reachable), departureName: departure ? name : null, choose: pickCell } } : s));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, network, reachKey, chosen?.id, name]);
  return (
    <div className="actions">
      <button
        type="button"
        aria-pressed={step !== null}
        data-testid="transport-select-from-map"
        onClick={() => (step ? endTransportPick(block.id) : startTransportPick(block.id, chosen?.coords ?? previous))}
      >
        {t("circuit.selectFromMap")}
      </button>
    </div>
  );
}

/** A hand-chosen transport in two steps: the departure, then its destination. */
export function TransportPanel({ block, previous, next, route }: { block: Block; previous: Coords | null; next: Coords | null; route?: Connection | null }) {
  const t = useT();
  const { network, reachable, names } = useNetwork(previous);
  const recommended = recommendedPair(route);
  const [filter, setFilter] = useState<string | null>(null);
  const update = (patch: Record<string, unknown>) => useCircuitStore.getState().updateBlock(block.id, patch);
  if (!network) return <p className="routes-empty">{t("circuit.computing")}</p>;
  if (network.points.length === 0) return <p className="routes-empty" data-testid="transport-none">{t("circuit.noTransports")}</p>;
  const nameOf = (p: TransportPoint | null, c: Coords) =>
    (p?.nameId != null ? names.get(p.nameId) : undefined) ?? `${t(p?.type === "transporter" ? "circuit.transportTypeTransporter" : "circuit.transportTypeZaap")} [${c[0]},${c[1]}]`;
  const recommendedId = pointAt(network, recommended?.from ?? null)?.id ?? null;
  const departures = orderDepartures(network, { previous, next, reachable, recommended: recommendedId });
  const chosen = network.points.find((p) => p.id === block.poiId) ?? null;
  const kinds = TRANSPORT_FILTERS.filter((f) => network.points.some((p) => kindOf(p) === f.kind));
  const choose = (p: TransportPoint) =>
    update({ poiId: p.id, poiType: p.type, poiSubtype: p.subtype, poiHintId: p.hintId, poiCoords: p.coords, destCoords: null, destTextId: null, destCost: 0 });
  const dest = block.destCoords as Coords | null;
  const fromList = (p: TransportPoint) => {
    endTransportPick(block.id);
    choose(p);
  };
  return (
    <>
      <TransportMapPick block={block} network={network} reachable={reachable} chosen={chosen} previous={previous} nameOf={(p) => nameOf(p, p.coords)} choose={choose} />
      <h4>{t("circuit.transportStepDeparture")}</h4>
      {kinds.length > 0 && (
        <div className="actions" role="group" aria-label={t("circuit.departure")}>
          {[{ kind: null as string | null, label: "circuit.allTransports" }, ...kinds].map((f) => (
            <button key={f.kind ?? "all"} type="button" aria-pressed={filter === f.kind} data-testid={`transport-filter-${f.kind ?? "all"}`} onClick={() => setFilter(f.kind)}>
              {t(f.label)}
            </button>
          ))}
        </div>
      )}
      <ul className="picker" data-testid="transport-departures">
        {departures
          .filter((p) => filter === null || kindOf(p) === filter)
          .map((p) => (
            <li key={p.id}>
              <button type="button" aria-pressed={p.id === block.poiId} data-testid={`transport-departure-${p.id}`} onClick={() => fromList(p)}>
                <span className="name">{nameOf(p, p.coords)}</span>
                {p.id === recommendedId && <span className="routes-badge">{t("circuit.recommended")}</span>}
                {previous && <span className="routes-badge">{Math.floor(distance(p.coords, previous))}</span>}
              </button>
            </li>
          ))}
      </ul>
      {chosen && (
        <>
          <h4>{t("circuit.transportStepDestination")}</h4>
          <ul className="picker" data-testid="transport-destinations">
            {destinationsOf(chosen, network, chosen.id === recommendedId ? (recommended?.to ?? null) : null).map((d) => (
              <li key={d.id}>
                <button
                  type="button"
                  disabled={d.disabled}
                  aria-pressed={!!dest && dest[0] === d.coords[0] && dest[1] === d.coords[1]}
                  data-testid={`transport-destination-${d.id}`}
                  onClick={() => {
                    endTransportPick(block.id);
                    update({ destCoords: d.coords, destTextId: d.textId, destCost: d.cost });
                  }}
                >
                  <span className="name">{nameOf(d.point, d.coords)}</span>
                  {chosen.id === recommendedId && recommended && d.coords[0] === recommended.to[0] && d.coords[1] === recommended.to[1] && <span className="routes-badge">{t("circuit.recommended")}</span>}
                  {!d.disabled && <span className="routes-badge">{t("circuit.kamas", { count: d.cost })}</span>}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </>
  );
}

export function DepotPanel({ block, previous }: { block: Block; previous: [number, number] | null }) {
  const t = useT();
  const banks = useBanks();
  const dist = (c: [number, number]) => (previous ? Math.abs(c[0] - previous[0]) + Math.abs(c[1] - previous[1]) : 0);
  const sorted = [...banks].sort((a, b) => dist(a.coords) - dist(b.coords));
  const nearest = sorted[0] ?? null;
  const [query, setQuery] = useState("");
  const auto = block.bank === "nearest";
  const update = (patch: Record<string, unknown>) => useCircuitStore.getState().updateBlock(block.id, patch);
  const choose = (b: Bank) => update(bankChoice(b.coords));
  const chosen = Array.isArray(block.bankCoords) ? (block.bankCoords as Coords) : null;
  const name = (b: Bank) => (b.zone ? t("circuit.poi.bankNamed", { name: b.zone }) : t("circuit.poi.bankUnnamed", { x: b.coords[0], y: b.coords[1] }));
  const q = query.trim().toLowerCase();
  return (
    <>
      <fieldset>
        <label className="radio">
          <input type="radio" name={`bank-${block.id}`} checked={auto} data-testid="bank-auto" onChange={() => update({ bank: "nearest", bankCoords: nearest?.coords ?? null })} />
          {t("circuit.bankAutoMode")}
        </label>
        <label className="radio">
          <input type="radio" name={`bank-${block.id}`} checked={!auto} data-testid="bank-manual" onChange={() => (nearest ? choose(nearest) : update({ bank: "", bankCoords: null }))} />
          {t("circuit.bankManualMode")}
        </label>
      </fieldset>
      {!auto && (
        <>
          <PointMapPick block={block} kind="bank" centre={chosen ?? previous} choose={({ cell }) => (update(bankChoice(cell)), true)} />
          <label>
            {t("circuit.searchInList")}
            <input type="search" value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
          {sorted.length === 0 && <p className="routes-empty">{t("circuit.noBanks")}</p>}
          <ul className="picker" data-testid="bank-picker">
            {sorted
              .filter((b) => !q || name(b).toLowerCase().includes(q) || b.coords.join(",").includes(q))
              .map((b) => (
                <li key={b.coords.join(",")}>
                  <button type="button" aria-pressed={block.bank === b.coords.join(",")} data-testid={`bank-${b.coords.join(",")}`} onClick={() => (endPointPick(block.id), choose(b))}>
                    <span className="name">{name(b)}</span>
                    {b === nearest && previous && <span className="routes-badge">{t("circuit.recommended")}</span>}
                  </button>
                </li>
              ))}
          </ul>
        </>
      )}
      <label className="radio">
        <input type="checkbox" checked disabled aria-describedby={`deposit-${block.id}`} />
        {t("circuit.depositAll")}
      </label>
      <p id={`deposit-${block.id}`} className="routes-empty">
        {t("circuit.depositAllDesc")}
      </p>
    </>
  );
}

function BlockPanel({ block, blocks }: { block: Block; blocks: Block[] }) {
  const t = useT();
  const sequences = useCircuitStore((s) => s.sequences);
  const i = blocks.findIndex((b) => b.id === block.id);
  const prev = blocks.slice(0, i).reverse().find((b) => b.type === "sequence" && b.source);
  const prevCoords = prev ? ((sequences.find((q) => q.id === prev.source)?.start_coords as [number, number] | undefined) ?? null) : null;
  const after = blocks.slice(i + 1).find((b) => b.type === "sequence" && b.source);
  const nextCoords = after ? ((sequences.find((q) => q.id === after.source)?.start_coords as [number, number] | undefined) ?? null) : null;
  // the route computed into the next member, whose first zaap or transporter is recommended
  const nextMember = blocks.slice(i + 1).find(isMember);
  const intoNext = block.type === "transport" && nextMember ? currentPlan(blocks).legs.find((l) => l.kind === "member" && l.before === nextMember.id && !l.skipped) : undefined;
  const legState = useFlowStore((s) => (intoNext ? s.legs[intoNext.key] : undefined));
  const route = legState?.status === "done" ? legState.connection : legState?.status === "computing" ? (legState.last ?? null) : null;
  const title = { sequence: "circuit.configureSequence", dungeon: "circuit.configureDungeon", pause: "circuit.configurePause", depot: "circuit.configureBank", transport: "circuit.configureTransport" }[block.type] ?? "circuit.configureSequence";
  return (
    <section className="circuit-panel" data-testid="circuit-block-panel" aria-label={t(title)}>
      <div className="actions">
        <h3>{t(title)}</h3>
        <button type="button" data-testid="circuit-deselect" onClick={() => useFlowStore.setState({ selectedBlockId: null })}>
          {t("common.deselect")}
        </button>
      </div>
      {block.type === "sequence" && <SequencePanel block={block} previous={prevCoords} />}
      {block.type === "dungeon" && <DungeonPanel block={block} />}
      {block.type === "pause" && <PausePanel block={block} />}
      {block.type === "depot" && <DepotPanel block={block} previous={prevCoords} />}
      {block.type === "transport" && <TransportPanel block={block} previous={prevCoords} next={nextCoords} route={route} />}
    </section>
  );
}

export default function CircuitEditor() {
  const t = useT();
  const circuit = useCircuitStore((s) => s.selectedCircuit);
  const draft = useCircuitStore((s) => s.draftMode);
  const dirty = useCircuitStore(isDirtyDraft);
  const duplicate = useCircuitStore(isDuplicateName);
  const running = useBotStore((s) => s.botState !== "stopped");
  const selectedId = useFlowStore((s) => s.selectedBlockId);
  const strategy = useFlowStore((s) => s.strategy);
  const dungeons = useFlowStore((s) => s.dungeons);
  const sequences = useCircuitStore((s) => s.sequences);
  const [saving, setSaving] = useState(false);
  const memberResources = useWorldmapData((w) => (circuit?.id ? w.circuits.find((c) => c.id === circuit.id)?.resources ?? null : null));
  const memberMonsters = useWorldmapData((w) => (circuit?.id ? w.circuits.find((c) => c.id === circuit.id)?.monster_ids : undefined));
  useEditorData(circuit?.id ?? "");
  useEffect(() => () => resetFlow(), []);
  // the legs follow the members, the depots and the strategy
  const legSig = circuit ? JSON.stringify(currentPlan().active.map((l) => l.key)) : "";
  useEffect(() => {
    if (circuit) void computeLegs();
  }, [legSig, strategy, dungeons, sequences]);
  if (!circuit) return null;
  const blocks = circuit.blocks;
  const members = completeMembers(blocks).length;
  const reason = saveBlockedReason(circuit, { duplicateName: duplicate, dirty });
  const selected = blocks.find((b) => b.id === selectedId) ?? null;
  const add = (kind: PaletteKind) => {
    if (kind === "hunt") return;
    const block = newBlock(kind);
    const at = useFlowStore.getState().insertAt;
    if (useCircuitStore.getState().addBlock(block, at ?? undefined)) useFlowStore.setState({ selectedBlockId: block.id, insertAt: null });
  };
  const save = async () => {
    if (reason) return;
    setSaving(true);
    try {
      if (await useCircuitStore.getState().save()) {
        // the builder stays open on the saved circuit
      }
    } finally {
      setSaving(false);
    }
  };
  const cancel = () => {
    const s = useCircuitStore.getState();
    if (s.selectedCircuit?.id && dirty) return void s.selectCircuit(s.selectedCircuit.id, { keepDraftMode: true });
    void useNavigationGuard.getState().guardedNavigate(() => {
      void useCircuitStore.getState().clearSelection();
      closeCircuitEditor();
    });
  };
  return (
    <section className="routes-panel circuit-editor" data-testid="circuit-editor" aria-label={t("circuit.editorTitle")}>
      <div className="actions">
        <h2>{t("circuit.editorTitle")}</h2>
        <button type="button" data-testid="circuit-cancel" onClick={cancel}>
          {t("common.cancel")}
        </button>
      </div>
      <label>
        {t("circuit.nameLabel")}
        <input value={circuit.name} maxLength={NAME_MAX + 20} data-testid="circuit-name" onChange={(e) => useCircuitStore.getState().updateName(e.target.value)} />
      </label>
      {reason === "nameTooLong" && <p className="save-blocked">{t("common.nameTooLong", { max: NAME_MAX })}</p>}
      <div className="actions">
        <button type="button" className="primary" data-testid="circuit-save" disabled={!draft || reason !== null || saving} aria-describedby="circuit-save-why" onClick={() => void save()}>
          {t("circuit.save")}
        </button>
      </div>
      <p id="circuit-save-why" className="save-blocked" data-testid="circuit-save-blocked" data-reason={reason ?? ""}>
        {reason && reason !== "unchanged" ? [t(BLOCKED_TEXT[reason][0]), BLOCKED_TEXT[reason][1] ? t(BLOCKED_TEXT[reason][1]!) : ""].filter(Boolean).join(" — ") : ""}
      </p>
      {selected ? (
        <BlockPanel block={selected} blocks={blocks} />
      ) : isLegNode(selectedId) ? (
        <LegPanel node={selectedId} />
      ) : (
        <>
          <Guide members={members} loopClosed={circuit.loopClosed === true} saved={circuit.id !== ""} />
          <Palette onAdd={add} />
        </>
      )}
      <OrderGauge blocks={blocks} />
      <Flow blocks={blocks} running={running} />
      {circuit.id !== "" && (
        <CircuitSettingsSidebar
          circuitId={circuit.id}
          memberResourceTypes={memberResources}
          strategyPositions={null}
          memberMonsterIds={Array.isArray(memberMonsters) ? memberMonsters.filter((m): m is number => typeof m === "number") : null}
          hasDungeon={blocks.some((b) => b.type === "dungeon")}
          onTransportChange={({ optimizedPath, transportStrategy }) => useFlowStore.setState({ optimizedPath, strategy: transportStrategy })}
        />
      )}
    </section>
  );
}
