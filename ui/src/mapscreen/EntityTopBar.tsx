// The bar over an open sequence or circuit: back, the kind label, the world › list › name
// breadcrumb with the name editable, statistics and planning, and the primary action (the session
// controls while the bot runs, save and cancel on a draft, otherwise the launch pill on F8).
import { ArrowLeft, BarChart3, CalendarDays, Crosshair, Play, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { guardedStart } from "../bot/launch";
import { f8Binding } from "../bot/shortcuts";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { FnKey } from "../run/FnKey";
import { Controls } from "../run/LiveView";
import { availabilityOf } from "../routes/availability";
import { saveBlocked, useSequenceBuilderStore } from "../routes/builderStore";
import { flushCircuitSave, useCircuitStore } from "../routes/circuitStore";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { mapControls } from "../world/controls";
import { isSaveShortcut, judgeName, leaveEntity, primaryAction, typedName, type OpenEntity } from "./entity";
import { entityActions } from "./slots";
import { EntityMenu } from "./EntityMenu";

const isMac = (): boolean => typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

function NameField({ name, others, label, onCommit }: { name: string; others: readonly string[]; label: string; onCommit: (name: string) => void }) {
  const t = useT();
  const [value, setValue] = useState(name);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setValue(name), [name]);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      setValue(name);
      setError(null);
    } else if (e.key === "Enter") {
      const v = judgeName(value, name, others);
      if (v.kind === "commit") onCommit(v.name);
      if (v.kind === "unchanged") setValue(name);
      setError(v.kind === "error" ? t(v.key, { max: 100 }) : null);
    }
  };
  return (
    <span className="entity-name">
      <input
        data-testid="sequence-name-input"
        aria-label={label}
        aria-invalid={error !== null}
        aria-describedby={error ? "entity-name-error" : undefined}
        value={value}
        onChange={(e) => setValue(typedName(e.target.value))}
        onKeyDown={onKey}
      />
      {error && (
        <span id="entity-name-error" role="alert" className="entity-name-error">
          {error}
        </span>
      )}
    </span>
  );
}

/** The live view's session controls, in the bar while the bot runs. */
function SessionControls() {
  const s = useBotStore();
  return (
    <div data-testid="entity-session-controls">
      <Controls s={s} />
    </div>
  );
}

export function EntityTopBar({ entity }: { entity: NonNullable<OpenEntity> }) {
  const t = useT();
  const builder = useSequenceBuilderStore();
  const circuit = useCircuitStore((s) => s.selectedCircuit);
  const data = useWorldmapData();
  const botState = useBotStore((s) => s.botState);
  const worldLabel = useAppStore((s) => s.selectedWorldLabel) ?? t("toolbar.worldmapRoot");
  const isSequence = entity.kind === "sequence";
  const id = isSequence ? (entity.draft ? builder.editingSequenceId : entity.id) : (circuit?.id ?? null);
  const saved = id !== null && (isSequence ? data.sequences : data.circuits).some((r) => String(r.id) === id);
  const viewed = !entity.draft && isSequence ? data.sequences.find((r) => String(r.id) === id) : undefined;
  const name = viewed ? viewed.name : isSequence ? builder.name : (circuit?.name ?? "");
  const locked = viewed !== undefined && availabilityOf("sequence", String(viewed.id), data).lockKind !== null;
  const others = (isSequence ? data.sequences : data.circuits).filter((r) => String(r.id) !== id).map((r) => r.name);
  const blocked = entity.draft && isSequence ? saveBlocked(builder) : null;
  const canSave = !entity.draft ? false : isSequence ? blocked === null && !builder.saving : circuit !== null;
  // the sequence builder's draft saves by hand; the circuit editor saves by itself
  const action = primaryAction(botState, isSequence && entity.draft, locked);
  const launch = () => id && saved && void guardedStart({ name, mode: entity.kind, id });

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!isSaveShortcut(e, isMac()) || !entity.draft) return;
      e.preventDefault();
      if (!canSave) return;
      void (isSequence ? useSequenceBuilderStore.getState().save() : flushCircuitSave());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [canSave, isSequence, entity.draft]);
  useEffect(() => {
    if (action !== "launch" || !saved) return;
    f8Binding.action = launch;
    return () => {
      if (f8Binding.action === launch) f8Binding.action = null;
    };
  });

  // a route deleted from its own bar closes its view
  const wasSaved = useRef(saved);
  useEffect(() => {
    if (wasSaved.current && !saved && data.sequencesLoaded) void leaveEntity();
    wasSaved.current = saved;
  }, [saved, data.sequencesLoaded]);

  const blockedTitle = saved ? undefined : t("toolbar.saveFirstDesc");
  return (
    <header className="map-topbar entity-topbar" data-testid="map-topbar" data-bar={!isSequence ? "circuit" : entity.draft ? "sequence-builder" : "sequence"}>
      <button type="button" className="topbar-back" data-testid="topbar-back" onClick={() => void leaveEntity()} title={`${t("common.back")} (${t("common.escape")})`} aria-label={t("common.back")}>
        <ArrowLeft size={16} aria-hidden />
      </button>
      <span className="entity-kind">{t(isSequence ? "sequence.label" : "circuit.label")}</span>
      <nav className="breadcrumb" aria-label={t("toolbar.breadcrumb")} data-testid="entity-breadcrumb">
        <button type="button" className="link" onClick={() => void leaveEntity()}>
          {worldLabel}
        </button>
        <span aria-hidden> › </span>
        <button type="button" className="link" onClick={() => void leaveEntity()}>
          {t(isSequence ? "toolbar.sequences" : "toolbar.circuits")}
        </button>
        <span aria-hidden> › </span>
        <span aria-current="page">
          {viewed ? (
            <span className="name" data-testid="entity-name">
              {name}
            </span>
          ) : (
          <NameField
            name={name}
            others={others}
            label={t(isSequence ? "sequence.nameLabel" : "circuit.nameLabel")}
            onCommit={(n) => (isSequence ? useSequenceBuilderStore.getState().setName(n) : useCircuitStore.getState().updateName(n))}
          />
          )}
        </span>
      </nav>
      {viewed?.is_default === true && (
        <span className="badge" title={t("sequence.referentialLockTooltip")}>
          {t("sequence.referentialLockTitle")}
        </span>
      )}
      <span className="topbar-space" />
      <div className="topbar-controls">
        <button type="button" data-testid="map-recenter" onClick={() => mapControls.recentre()} title={t(isSequence ? "sequence.builderRecenter" : "toolbar.mapRecenter")} aria-label={t(isSequence ? "sequence.builderRecenter" : "toolbar.mapRecenter")}>
          <Crosshair size={16} aria-hidden />
        </button>
        <button type="button" data-testid="entity-stats" aria-disabled={!saved} title={blockedTitle ?? t("toolbar.stats")} aria-label={t("toolbar.stats")} onClick={() => saved && id && entityActions.statistics(entity.kind, id, name)}>
          <BarChart3 size={16} aria-hidden />
        </button>
        {!isSequence && (
          <button type="button" data-testid="entity-planning" aria-disabled={!saved} title={blockedTitle ?? t("toolbar.planning")} aria-label={t("toolbar.planning")} onClick={() => saved && useAppStore.getState().openPlanningScoped(true)}>
            <CalendarDays size={16} aria-hidden />
          </button>
        )}
      </div>
      {saved && id && <EntityMenu kind={entity.kind} id={id} name={name} reference={viewed?.is_default === true} world={(isSequence ? data.sequences.find((r) => String(r.id) === id) : undefined)?.world_map ?? null} />}
      {action === "session" && <SessionControls />}
      {action === "draft" && (
        <div className="entity-draft-actions">
          <button type="button" data-testid="entity-cancel" onClick={() => void leaveEntity()}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            className="primary"
            data-testid="sequence-enregistrer"
            aria-disabled={!canSave}
            title={blocked ? t(blocked.description, blocked.values as Record<string, unknown> | undefined) : undefined}
            onClick={() => canSave && void useSequenceBuilderStore.getState().save()}
          >
            {builder.saving ? t("common.saving") : t("sequence.builderSave")}
          </button>
        </div>
      )}
      {(action === "launch" || (action === "draft" && saved)) && (
        <button type="button" className="launch-pill primary" data-testid="launch-pill" aria-disabled={!saved} title={blockedTitle} onClick={launch}>
          <Play size={14} aria-hidden /> <span className="pill-label">{t(isSequence ? "sequence.launchSequence" : "common.launch")}</span> <FnKey k="F8" />
        </button>
      )}
      <button type="button" className="topbar-close" data-testid="entity-close" onClick={() => void leaveEntity()} aria-label={t("common.close")} title={t("common.close")}>
        <X size={16} aria-hidden />
      </button>
    </header>
  );
}
