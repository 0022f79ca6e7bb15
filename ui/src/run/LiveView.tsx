// The live run view ("Exécution") over the map: header with its controls, the launch checklist,
// the figures and, for administrators, the log list. Bot text is data: always rendered as text.
import { useVirtualizer } from "@tanstack/react-virtual";
import { lazy, memo, Suspense, useEffect, useRef, useState } from "react";
import { i18n, useT } from "../i18n";
import { FnKey } from "./FnKey";
import { clock, activityLine, controlModel, durationTile, liveFigures } from "../bot/controls";
import type { PerfSample } from "../bot/execution";
import { launchIndex } from "../bot/families";
import { pauseBot, resumeBot } from "../bot/commands";
import { relaunch } from "../bot/relaunch";
import { useRunViewStore, type EntityKind, type ExecutionContext } from "../bot/runView";
import { runFlows } from "../bot/flows";
import { liveSlices, progressNow, progressSlots } from "../bot/progress";
import { isInterruptionHeld, useBotStore, visibleLaunchSteps, type BotStoreState, type LogEntry } from "../bot/store";
import { useAccountStore } from "../stores/account";
import { BugReportButton, BugReportHost } from "./BugReport";
import { installCompactWindow } from "./compactWindow";
// the chart library loads with the administrator's rail, never at boot
const MonitoringCharts = lazy(() => import("./MonitoringCharts").then((m) => ({ default: m.MonitoringCharts })));
import { installOwnEndReturn } from "./ownEnd";
import { routeView, type RouteView } from "./routeTiles";
import { zaapName, zaapTourLive } from "./zaapTiles";
import { liveCards } from "./liveCards";

function useNow(active: boolean, every = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const id = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(id);
  }, [active, every]);
  return active ? now : Date.now();
}

// one empty list, so that the memoised charts are not drawn again at every store change
const NO_SAMPLES: readonly PerfSample[] = [];
const KIND_ICONS: Record<EntityKind, string> = { sequence: "🌿", circuit: "🔁", dungeon: "🏰", hunt: "🗺️", zaapTour: "🌀" };

/** The rise of a value: "+N" for a moment after it grows by N. */
export function useRiseMark(value: number, showMs = 1500): { n: number; key: number } | null {
  const prev = useRef(value);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [mark, setMark] = useState<{ n: number; key: number } | null>(null);
  useEffect(() => {
    const before = prev.current;
    prev.current = value;
    if (!(value > before)) return;
    setMark((m) => ({ n: value - before, key: (m?.key ?? 0) + 1 }));
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setMark(null), showMs);
  }, [value, showMs]);
  useEffect(() => () => clearTimeout(timer.current), []);
  return mark;
}

const fmt = (n: number | null | undefined): string => (n === null || n === undefined ? "—" : Math.round(n).toLocaleString("fr-FR"));

export function Controls({ s }: { s: BotStoreState }) {
  const t = useT();
  const c = controlModel(s);
  if (!c.pause && !c.resume && !c.stop) return null;
  return (
    <div className="run-controls" data-testid="run-controls">
      {c.pause && (
        <button type="button" data-testid="run-pause" disabled={c.pause.disabled} aria-busy={c.pause.pending} onClick={() => void pauseBot()}>
          {t(c.pause.labelKey)} <FnKey k="F7" />
        </button>
      )}
      {c.resume && (
        <button type="button" data-testid="run-resume" disabled={c.resume.disabled} aria-busy={c.resume.pending} onClick={() => void resumeBot()}>
          {t(c.resume.labelKey)} <FnKey k="F8" />
        </button>
      )}
      {c.stop && (
        <button type="button" className="danger" data-testid="run-stop" disabled={c.stop.disabled} aria-busy={c.stop.pending} onClick={() => runFlows.requestStop()}>
          {t(c.stop.labelKey)}
          {s.botState === "running" && <FnKey k="F8" />}
        </button>
      )}
    </div>
  );
}

function Activity({ s }: { s: BotStoreState }) {
  const t = useT();
  const now = useNow(s.botState !== "stopped");
  const line = activityLine(s);
  if (!line) return null;
  return (
    <div className={line.alert ? "run-activity alert" : "run-activity"} data-testid="run-activity" data-icon={line.icon}>
      <span>{t(line.key)}</span> <span className="elapsed">{clock(now - line.since)}</span>
    </div>
  );
}

function Checklist({ s }: { s: BotStoreState }) {
  const t = useT();
  const steps = visibleLaunchSteps(s);
  return (
    <ol className="launch-checklist" data-testid="launch-checklist">
      {steps.map((id) => {
        const i = launchIndex(id);
        const state = i < s.launchStep ? "done" : i === s.launchStep ? "active" : "pending";
        const waiting = state === "active" && s.launchBot?.waiting;
        return (
          <li key={id} data-state={state} data-step={id}>
            {t(waiting ? `execution.launch.waiting.${waiting}` : `execution.launch.${id}`)}
          </li>
        );
      })}
    </ol>
  );
}

function Figures({ s }: { s: BotStoreState }) {
  const t = useT();
  const now = useNow(s.botState === "running" || s.botState === "stopping");
  const f = liveFigures(s, now);
  const d = durationTile(s, now);
  const rise = useRiseMark(f?.kamasValue ?? 0);
  if (!f) return null;
  return (
    <div className="run-figures" data-testid="run-figures">
      <div className="tile" data-testid="fig-kamas-hour">
        <span>{t("execution.liveView.kamasPerHour")}</span>
        <b>{fmt(f.kamasPerHour)}</b>
      </div>
      <div className="tile" data-testid="fig-kamas">
        <span>{t("execution.liveView.kamasObtained")}</span>
        <b>
          {fmt(f.kamasValue)}
          {rise && (
            <span key={rise.key} className="rise-mark" data-testid="fig-kamas-rise">
              +{fmt(rise.n)}
            </span>
          )}
        </b>
        <small>{t("execution.liveView.kamasParts", { harvest: fmt(f.harvestKamas), combat: fmt(f.combatKamas) })}</small>
      </div>
      <div className="tile" data-testid="fig-spent">
        <span>{t("execution.liveView.kamasSpent")}</span>
        <b>{fmt(f.kamasSpent)}</b>
      </div>
      <div className="tile" data-testid="fig-maps-hour">
        <span>{t("execution.liveView.mapsPerHour")}</span>
        <b>{fmt(f.mapsPerHour)}</b>
      </div>
      <div className="tile" data-testid="fig-duration">
        <span>{t(d.labelKey)}</span>
        <b>
          {clock(d.ms)}
          {d.goalMin !== null && ` / ${t("execution.liveView.goalMinutes", { count: d.goalMin })}`}
        </b>
      </div>
      <div className="tile" data-testid="fig-combats">
        <span>{t("execution.liveView.combats")}</span>
        <b>{fmt(f.combats)}</b>
      </div>
    </div>
  );
}

function Progress({ s }: { s: BotStoreState }) {
  const t = useT();
  const now = useNow(s.botState !== "stopped", 60_000);
  if (!s.execution) return null;
  const slots = progressSlots(liveSlices(s.execution, progressNow(s.execution, now, s.botState === "stopped")));
  const top = Math.max(1, ...slots.map((x) => ("upcoming" in x ? 0 : (x.perHour ?? 0))));
  return (
    <section className="run-progress" data-testid="run-progress-slices">
      <h3>{t("execution.liveView.progress")}</h3>
      <div className="slots">
        {slots.map((x, i) => (
          <div key={i} className={"upcoming" in x ? "slot upcoming" : "slot"} style={{ height: `${"upcoming" in x ? 4 : 4 + (56 * (x.perHour ?? 0)) / top}px` }} title={"upcoming" in x || x.perHour === null ? undefined : `${fmt(x.perHour)} k/h`} />
        ))}
      </div>
    </section>
  );
}

function ZaapTiles({ s }: { s: BotStoreState }) {
  const t = useT();
  const live = zaapTourLive(s.execution?.zaapTour);
  if (!live) return null;
  return (
    <>
      <div data-testid="run-progress">{live.tour > 0 ? t("execution.zaapTour.rank", { rank: live.aimed, count: live.tour }) : ""}</div>
      <div className="block-tiles" data-testid="zaap-tiles">
        {live.tiles.map((z, i) => (
          <div key={`${z.map}-${i}`} className={`block-tile zaap ${z.state}`} data-testid="zaap-tile" data-state={z.state} data-reason={z.reason ?? undefined}>
            <span>{zaapName(s.zaapTourPlan, z.map) ?? t("execution.zaapTour.unnamed", { map: z.map })}</span>
            <small>{t(z.labelKey)}</small>
            {z.state === "reached" && <div className="gauge full" />}
          </div>
        ))}
      </div>
    </>
  );
}

function RouteTiles({ view }: { view: RouteView }) {
  const t = useT();
  return (
    <div className="block-tiles" data-testid="route-tiles">
      {view.tiles.map((b) => (
        <div key={b.index} className={`block-tile route ${b.state}`} data-testid="route-tile" data-state={b.state}>
          <span>{b.name}</span>
          {b.mapCount !== null && <small>{t(b.dungeon ? "execution.liveView.roomCount" : "execution.liveView.mapCount", { count: b.mapCount })}</small>}
          {b.step && (
            <small data-testid="route-tile-step">
              {b.step.index} / {b.step.count}
            </small>
          )}
          <div className="bar">
            <div style={{ width: `${Math.round(b.progress * 100)}%` }} />
          </div>
        </div>
      ))}
    </div>
  );
}

/** "Boucle 2 · 40 % du parcours", "Boucle 2" while the share is unknown, "40 % du parcours" before the first loop. */
function progressText(t: ReturnType<typeof useT>, loop: number, share: number | null): string {
  const pct = share === null ? null : new Intl.NumberFormat(i18n().language, { style: "percent", maximumFractionDigits: 0 }).format(share);
  if (loop > 0) return pct === null ? t("execution.liveView.loop", { number: loop }) : t("execution.liveView.loopShare", { loop, pct });
  return pct === null ? "" : t("execution.liveView.routeShare", { pct });
}

function RunHeader({ s, context }: { s: BotStoreState; context: ExecutionContext }) {
  const t = useT();
  const e = s.execution;
  if (!e) return null;
  const block = e.suspendedBlock ?? e.currentBlock;
  const zaap = context.mode === "zaapTour";
  const route = zaap ? null : routeView(e, context);
  return (
    <div className="run-header" data-testid="run-header">
      <h2>
        {context.name}
        {context.planned && (
          <span className="badge planned" data-testid="run-header-planned">
            {t("execution.plannedBadge")}
          </span>
        )}
        {route?.position && <small data-testid="run-sequence-of"> {t("execution.liveView.sequenceOf", route.position)}</small>}
      </h2>
      {zaap ? <ZaapTiles s={s} /> : <div data-testid="run-progress">{progressText(t, e.currentLoop, route?.share ?? null)}</div>}
      {route && <RouteTiles view={route} />}
      {liveCards[context.mode]?.()}
      {!zaap && !route && block && !liveCards[context.mode] && (
        <div className="block-tile current" data-testid="run-block">
          {block.blockName ?? t("execution.liveView.blockNumber", { index: block.blockIndex })}
          {e.currentStep && <small> {e.currentStep.index} / {e.currentStep.count}</small>}
        </div>
      )}
    </div>
  );
}

// Memoised: only a new flush of lines changes the list.
const LogList = memo(function LogList({ logs }: { logs: LogEntry[] }) {
  const t = useT();
  const parent = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const v = useVirtualizer({ count: logs.length, getScrollElement: () => parent.current, estimateSize: () => 18, overscan: 20 });
  useEffect(() => {
    if (!logs.length) follow.current = true;
    else if (follow.current) v.scrollToIndex(logs.length - 1, { align: "end" });
  }, [logs.length, v]);
  if (!logs.length) return <div className="run-logs empty" data-testid="run-logs">{t("execution.logs.waiting")}</div>;
  return (
    <div
      className="run-logs"
      data-testid="run-logs"
      ref={parent}
      // the list scrolls: the keyboard reaches it too
      tabIndex={0}
      role="log"
      aria-label={t("execution.logs.title")}
      onScroll={(e) => {
        const el = e.currentTarget;
        follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 50;
      }}
    >
      <div style={{ height: v.getTotalSize(), position: "relative" }}>
        {v.getVirtualItems().map((item) => {
          const entry = logs[item.index]!;
          const cls = entry.stream === "stderr" ? "log stderr" : entry.stream === "system" ? "log system" : entry.cleanLine.includes("[DEBUG]") ? "log debug" : "log";
          return (
            <div key={entry.id} ref={v.measureElement} data-index={item.index} className={cls} data-testid="run-log-line" style={{ position: "absolute", top: 0, transform: `translateY(${item.start}px)` }}>
              {entry.cleanLine}
            </div>
          );
        })}
      </div>
    </div>
  );
});

export function LiveView() {
  const t = useT();
  const view = useRunViewStore();
  const s = useBotStore();
  const admin = useAccountStore((a) => a.isAdmin);
  useEffect(() => {
    const stops = [installCompactWindow(), installOwnEndReturn()];
    return () => stops.forEach((stop) => stop());
  }, []);
  if (!view.open || !view.context) return null;
  const ctx = view.context;
  const launching = !!s.execution && !s.launchDone;
  const stoppedNoHold = s.botState === "stopped" && !isInterruptionHeld(s) && !s.launchPending;
  const copyLogs = () => void navigator.clipboard?.writeText(s.logs.map((l) => l.cleanLine).join("\n")).catch(() => {});
  return (
    <section className="live-view" data-testid="live-view" data-bot-state={s.botState}>
      <header className="live-header">
        <button type="button" data-testid="run-back" onClick={() => runFlows.leaveView()}>
          {t("execution.back")} · {t(`execution.kinds.${ctx.mode}`)}
        </button>
        {ctx.planned ? (
          <span className="badge planned" data-testid="run-planned-badge" title={t("execution.plannedBadge")}>
            🗓️ {t("execution.plannedBadge")}
          </span>
        ) : (
          <span className="kind-icon" data-testid="run-kind-icon" data-kind={ctx.mode} aria-hidden="true">
            {KIND_ICONS[ctx.mode]}
          </span>
        )}
        <span className="entity-name" data-testid="run-entity">
          {ctx.name}
        </span>
        {s.botState !== "stopped" && <kbd className="kbd">Esc</kbd>}
        {admin && (
          <button type="button" data-testid="run-copy-logs" onClick={copyLogs}>
            {t("execution.copyLogs")}
          </button>
        )}
        <BugReportButton />
        <Controls s={s} />
        {stoppedNoHold && (
          <button type="button" data-testid="run-relaunch" onClick={() => void relaunch()}>
            {t("execution.relaunch")} <FnKey k="F8" />
          </button>
        )}
        {stoppedNoHold && view.notice && (
          <p className="relaunch-notice" role="status" data-testid="run-relaunch-notice">
            {t(view.notice)}
          </p>
        )}
        <runFlows.HeaderEnd />
        <Activity s={s} />
      </header>
      <div className="live-body">
        <div className="live-main">
          {launching || (s.botState === "stopped" && s.launchPending) ? <Checklist s={s} /> : <RunHeader s={s} context={ctx} />}
          {!launching && <Figures s={s} />}
          {!launching && <Progress s={s} />}
        </div>
        {admin && (
          <aside className="live-rail" data-testid="live-rail">
            <Suspense fallback={null}>
              <MonitoringCharts samples={s.execution?.perfSamples ?? NO_SAMPLES} />
            </Suspense>
            <h3>{t("execution.logs.title")}</h3>
            <LogList logs={s.logs} />
          </aside>
        )}
      </div>
      <BugReportHost />
    </section>
  );
}
