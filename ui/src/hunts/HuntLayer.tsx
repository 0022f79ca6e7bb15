// The daily treasure hunt: the catalogue of the world's hunt spots, a spot's panel with its
// settings saved on every change, the daily mark with the time until the next hunt day, the
// launch through the gate, and the hunt followed step by step and clue by clue while it runs.
// The catalogue and the panel live in the map screen's right panel.
import { useNow } from "../components/panelHooks";
import { useEffect, useMemo, useState } from "react";
import { Swords } from "lucide-react";
import { guardedStart } from "../bot/launch";
import { panelLaunchers } from "../bot/relaunch";
import type { ExecutionContext } from "../bot/runView";
import { useBotStore } from "../bot/store";
import { i18n, useT } from "../i18n";
import { huntLaunchOptions, type BotStartOptions } from "../settings/botOptions";
import { loadSettings, saveSettings, settingsWritesSettled } from "../settings/entitySettings";
import { mergeWithDefaults, type EntitySettings, type StoredSettings } from "../settings/records";
import { labelText } from "../dungeons/parts";
import { useGameTextMap } from "../i18n/gameTexts";
import { installHuntMark, useHuntMark } from "./dailyMark";
import { huntSummary, stepTiles } from "./bookkeeping";
import { installHuntBook, useHuntBook } from "./huntBook";
import { liveCards } from "../run/liveCards";
import { doneForTheDay, nextHuntDay } from "./huntDay";
import { useHuntView } from "./open";
import { clueLabel, HUNT_PLACES, huntAvailability, huntPlace, huntSourceKey, parseHuntState, poiPicture, shownStep, stepProgress, type HuntPlace } from "./places";
import { figuresEntry, useEntityFigures } from "../stats/figureHooks";
import { FigureSlots } from "../stats/FigureSlots";
import { useAppStore } from "../stores/app";
import { normalise } from "../mapscreen/catalogue";
import { recentrePlace, showHunt, usePublishPlaceBar } from "../mapscreen/places";
import { useMapFilter } from "../mapscreen/mapFilter";
import { sectionText } from "../mapscreen/CataloguePanel";
import { runCounts } from "../mapscreen/routesOf";
import { levelLabel } from "../mapscreen/bestiary";
import { useWorldmapData } from "../routes/worldmapData";
import { HuntMapCard, HuntReward } from "./HuntMapCard";
import "./hunts.css";
import { textIn } from "../i18n/gameTexts";
import type { FiguresEntry } from "../stats/entityFigures";
import { HUNT_SORTS, huntSections, isHuntSort, type HuntItem } from "./huntSort";

const NO_SECTIONS: readonly string[] = [];

async function launchHunt(place: HuntPlace, name: string, extra: BotStartOptions = {}): Promise<boolean> {
  if (huntAvailability(place) !== "active") return false;
  const id = String(place.mapId);
  await settingsWritesSettled("hunt", place.id).catch(() => []);
  const stored = await loadSettings("hunt", place.id).catch(() => ({}));
  const context: ExecutionContext = { name, mode: "hunt", id };
  return guardedStart(context, { ...huntLaunchOptions(mergeWithDefaults(stored, "hunt"), { name }), ...extra });
}


const clock = (ms: number): string => {
  const minutes = Math.max(0, Math.ceil(ms / 60000));
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")}`;
};

type HuntRules = Pick<EntitySettings, "huntOnStuck" | "huntFinalFight" | "huntOpenChest" | "aggression" | "disconnectOnFinish">;

function HuntSettings({ place }: { place: HuntPlace }) {
  const t = useT();
  const [stored, setStored] = useState<StoredSettings | null>(null);
  useEffect(() => {
    let live = true;
    loadSettings("hunt", place.id).then((s) => live && setStored(s), () => live && setStored({}));
    return () => {
      live = false;
    };
  }, [place.id]);
  if (!stored) return <p role="status">{t("common.loading")}</p>;
  const s = mergeWithDefaults(stored, "hunt");
  const change = (c: Partial<HuntRules>) => {
    const next = { ...stored, ...c };
    setStored(next);
    // saved at once; a failed save leaves the panel as it is
    void saveSettings("hunt", place.id, next).catch(() => undefined);
  };
  const choice = <K extends keyof HuntRules>(key: K, values: readonly string[], label: string, prefix: string) => (
    <fieldset>
      <legend>{t(label)}</legend>
      {values.map((v) => (
        <label key={v}>
          <input type="radio" name={`hunt-${key}`} checked={s[key] === v} onChange={() => change({ [key]: v } as Partial<HuntRules>)} />
          {t(`${prefix}.${v}`)}
        </label>
      ))}
    </fieldset>
  );
  return (
    <section data-testid="hunt-settings">
      {!s.huntOpenChest && (
        <div role="note">
          <strong>{t("hunt.settings.chestClosedTitle")}</strong>
          <p>{t("hunt.settings.chestClosedDesc")}</p>
        </div>
      )}
      <p>{t("hunt.settings.activityDesc")}</p>
      {choice("huntOnStuck", ["give_up", "ask", "retry"], "hunt.settings.onStuck", "hunt.settings.onStuckChoice")}
      <small>{t("hunt.settings.onStuckDesc")}</small>
      {choice("huntFinalFight", ["manual", "fight"], "hunt.settings.finalFight", "hunt.settings.finalFightChoice")}
      <label>
        <input type="checkbox" role="switch" checked={s.huntOpenChest} onChange={(e) => change({ huntOpenChest: e.target.checked })} />
        {t("hunt.settings.openChest")}
      </label>
      {choice("aggression", ["manual", "surrender", "fight"], "hunt.settings.aggression", "hunt.settings.aggressionChoice")}
      <label>
        <input type="checkbox" role="switch" checked={s.disconnectOnFinish} onChange={(e) => change({ disconnectOnFinish: e.target.checked })} />
        {t("hunt.settings.disconnect")}
      </label>
    </section>
  );
}

const mmss = (ms: number) => {
  const s = Math.round(ms / 1000);
  return s >= 3600 ? `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, "0")}` : `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

/** One tile per step: done with its duration, the current one with its clues, those to come. */
function StepTiles() {
  const t = useT();
  const book = useHuntBook((s) => s.book);
  const tiles = stepTiles(book);
  const current = book.held;
  if (!tiles.length || !current) return null;
  const failedText = t(current.reason === "abandon" ? "hunt.live.abandoned" : current.reason === "tries" ? "hunt.live.triesOut" : "hunt.live.lost");
  return (
    <ol className="block-tiles hunt-steps" data-testid="hunt-steps">
      {tiles.map((tile) => {
        const name = tile.final ? t("hunt.steps.final") : t("hunt.steps.step", { rank: tile.rank });
        const line =
          tile.state === "done" ? (tile.durationMs !== null ? mmss(tile.durationMs) : "") :
          tile.state === "failed" ? failedText :
          tile.state === "upcoming" ? t("hunt.steps.upcoming") :
          tile.final ? t("hunt.steps.current") :
          tile.announced > 0 ? t("hunt.live.clue", { rank: Math.min(tile.found + 1, tile.announced), count: tile.announced }) : "";
        const viewed = book.viewed === tile.rank;
        return (
          <li key={tile.rank} className={`block-tile ${tile.state}`} data-testid="hunt-step-tile" data-state={tile.state}>
            {tile.selectable ? (
              <button type="button" aria-pressed={viewed} onClick={() => useHuntBook.setState((s) => ({ book: { ...s.book, viewed: viewed ? null : tile.rank } }))}>
                {name}
              </button>
            ) : (
              <span>{name}</span>
            )}
            <small>{line}</small>
            {tile.selectable && <span className="sr-only">{t("hunt.steps.view", { rank: tile.rank })}</span>}
          </li>
        );
      })}
    </ol>
  );
}

/** The hunt's figures: clues found, tries left, time per clue, maps walked. */
export function HuntSummaryTiles() {
  const t = useT();
  const book = useHuntBook((s) => s.book);
  const now = useNow(1000);
  const summary = huntSummary(book, now);
  if (!summary) return null;
  return (
    <dl className="hunt-summary" data-testid="hunt-summary">
      <dt>{t("hunt.summary.clues")}</dt>
      <dd data-testid="hunt-summary-clues">{`${summary.found} / ${summary.announced}`}</dd>
      <dt>{t("hunt.summary.retries")}</dt>
      <dd>{summary.retries ? `${summary.retries.left} / ${summary.retries.left + summary.retries.used}` : "–"}</dd>
      <dt>{t("hunt.summary.perClue")}</dt>
      <dd>{summary.perClueMs === null ? "–" : mmss(summary.perClueMs)}</dd>
      <dt>{t("hunt.summary.walked")}</dt>
      <dd data-testid="hunt-summary-walked">{summary.walked || "–"}</dd>
    </dl>
  );
}

/** The hunt under way, step by step and clue by clue. */
export function HuntFollow() {
  const t = useT();
  const raw = useBotStore((s) => s.execution?.hunt);
  const hunt = parseHuntState(raw);
  if (!hunt || (!hunt.clues.length && !hunt.final)) return <p data-testid="hunt-follow-empty">{t("hunt.live.onTheWay")}</p>;
  const rank = shownStep(hunt);
  const progress = stepProgress(hunt);
  const lost = hunt.outcome === "lost";
  return (
    <section data-testid="hunt-follow" aria-live="polite">
      <h3 data-testid="hunt-stage">{t("hunt.live.stage", { rank, count: hunt.stepCount })}</h3>
      {lost && <p role="status">{t(hunt.reason === "abandon" ? "hunt.live.abandoned" : hunt.reason === "tries" ? "hunt.live.triesOut" : "hunt.live.lost")}</p>}
      {progress && !hunt.final && <p data-testid="hunt-clue-progress">{t("hunt.live.clue", { rank: progress.rank, count: progress.announced })}</p>}
      {progress && (
        <div className="hunt-gauge" role="progressbar" aria-valuemin={0} aria-valuemax={progress.announced} aria-valuenow={progress.found}>
          {Array.from({ length: progress.announced }, (_, i) => (
            <span key={i} className={i < progress.found ? "part on" : "part"} />
          ))}
        </div>
      )}
      <ol>
        {hunt.clues.map((c, i) => {
          const picture = poiPicture(c.poiId);
          return (
            <li key={i} data-status={c.status}>
              {picture && <img src={picture} alt="" width={24} height={24} />}
              {labelText(t, clueLabel(c, i + 1, undefined))}
            </li>
          );
        })}
      </ol>
    </section>
  );
}

// the live view's card: the step's map, the steps, the hunt's figures and the chest
liveCards.hunt = () => (
  <div className="hunt-live" data-testid="hunt-live-card">
    <HuntMapCard />
    <StepTiles />
    <HuntSummaryTiles />
    <HuntReward />
  </div>
);

/** The spot's name: its game text, else the daily hunt's. */
function useHuntNames(): (p: HuntPlace) => string {
  const t = useT();
  const names = useGameTextMap(useMemo(() => HUNT_PLACES.map((p) => p.nameId), []));
  return (p) => names.get(p.nameId) ?? t("hunt.marker.fallbackName");
}

export default function HuntLayer() {
  const nameOf = useHuntNames();
  useEffect(() => installHuntMark(), []);
  useEffect(() => installHuntBook(), []);
  useEffect(() => {
    panelLaunchers.hunt = {
      availability: (id) => (huntAvailability(huntPlace(id)) === "active" ? null : "unavailable"),
      start: (context, extra) => {
        const place = huntPlace(context.id);
        return place ? launchHunt(place, context.name || nameOf(place), extra) : Promise.resolve(false);
      },
    };
    return () => {
      delete panelLaunchers.hunt;
    };
  });
  return null;
}

/** The chest's guardian, the one monster a hunt fights. */
export const HUNT_GUARDIAN = 7024;

/** The guardian's name and level label from the bestiary; null while it loads, "failed" when it cannot. */
function useGuardian(): { name: string; level: string | null } | null | "failed" {
  const t = useT();
  const [g, setG] = useState<{ name: string; level: string | null } | null | "failed">(null);
  useEffect(() => {
    let live = true;
    void import("../world/pointSources").then(({ bestiary }) =>
      bestiary().then(
        (x) => {
          if (!live) return;
          const m = x?.monsters.find((b) => b.id === HUNT_GUARDIAN);
          if (!x || !m) return setG(x ? { name: t("bestiary.monsterUnnamed", { id: HUNT_GUARDIAN }), level: null } : "failed");
          const name = m.nameId === null ? "" : textIn(x.texts.get(m.nameId), i18n().language);
          const label = levelLabel(m);
          setG({ name: name || t("bestiary.monsterUnnamed", { id: HUNT_GUARDIAN }), level: label ? t(label.key, label.values) : null });
        },
        () => live && setG("failed"),
      ),
      () => live && setG("failed"),
    );
    return () => {
      live = false;
    };
  }, [t]);
  return g;
}

/** An expanded hunt row: the place's figure tiles and its bestiary (the chest's guardian). */
function HuntDetail({ entry }: { entry: FiguresEntry }) {
  const t = useT();
  const guardian = useGuardian();
  const f = entry === "pending" ? null : (entry ?? null);
  const won = f && f.unitsStarted ? `${f.unitsDone ?? 0} / ${f.unitsStarted}` : null;
  const tiles: [string, string, string | null][] = [
    ["kamasPerHour", t("catalogue.sort.kamasPerHour"), f?.kamasPerHour != null && Number.isFinite(f.kamasPerHour) ? Math.round(f.kamasPerHour).toLocaleString(i18n().language) : null],
    ["xpPerHour", t("catalogue.sort.xpPerHour"), f?.xpPerHour != null && Number.isFinite(f.xpPerHour) ? Math.round(f.xpPerHour).toLocaleString(i18n().language) : null],
    ["duration", t("hunt.detail.duration"), f?.unitSeconds != null && Number.isFinite(f.unitSeconds) ? mmss(f.unitSeconds * 1000) : null],
    ["won", t("hunt.detail.won"), won],
  ];
  return (
    <div className="hunt-detail" data-testid="hunt-detail">
      <dl className="hunt-detail-figures" aria-busy={entry === "pending" || undefined}>
        {tiles.map(([key, label, value]) => (
          <div key={key} data-tile={key}>
            <dt>{label}</dt>
            <dd>{entry === "pending" ? <span className="spinner" role="status" aria-label={t("common.loading")} /> : (value ?? "–")}</dd>
          </div>
        ))}
      </dl>
      <div className="hunt-detail-bag" data-testid="hunt-detail-bestiary">
        <h4>{t("hunt.detail.bestiary")}</h4>
        {guardian === null ? (
          <p className="muted">{t("common.loading")}</p>
        ) : guardian === "failed" ? (
          <p className="muted">{t("bestiary.unavailable")}</p>
        ) : (
          <p>
            <span>{guardian.name}</span>
            {guardian.level && <small> · {guardian.level}</small>}
          </p>
        )}
      </div>
    </div>
  );
}

/** The hunt spots of the shown world: search, sort with sections, the day's state, figures, a detail per row, play and configure. */
export function HuntCatalogue() {
  const t = useT();
  const world = useAppStore((s) => s.selectedWorldId);
  const doneAt = useHuntMark((s) => s.doneAt);
  const now = useNow(30_000);
  const nameOf = useHuntNames();
  const [query, setQuery] = useState("");
  const [expanded, setExpanded] = useState<string | null>(null);
  const sort = useMapFilter((s) => s.huntSort);
  const closed = useMapFilter((s) => s.closedSections.hunt ?? NO_SECTIONS);
  const usage = useWorldmapData((s) => s.usageCounts);
  useEffect(() => {
    void useWorldmapData.getState().loadUsage();
  }, []);
  // a hunt place's figures are its route figures, under its "hunt://" key
  const figures = useEntityFigures("routes");
  // the place the bot is hunting on, known by its map id
  const runningMap = useBotStore((s) => (s.botState !== "stopped" && s.currentRun?.kind === "hunt" ? s.currentRun.entityId : null));
  const inWorld = HUNT_PLACES.filter((p) => p.worldMap === world);
  const folded = normalise(query.trim());
  const counts = runCounts(usage);
  const items: HuntItem<HuntPlace>[] = inWorld
    .map((p) => {
      const entry = figuresEntry(figures, huntSourceKey(p));
      return { place: p, name: nameOf(p), runs: counts.get(huntSourceKey(p)) ?? 0, figures: entry === "pending" ? undefined : entry };
    })
    .filter((r) => !folded || normalise(r.name).includes(folded));
  const sections = huntSections(items, isHuntSort(sort) ? sort : "alphaAsc");
  if (!inWorld.length)
    return (
      <div className="catalogue-empty" data-testid="hunt-empty">
        <h3>{t("hunt.catalogue.emptyTitle")}</h3>
        <p>{t("hunt.catalogue.emptyDesc")}</p>
      </div>
    );
  const done = doneForTheDay(doneAt, now);
  const toggle = (place: HuntPlace) => {
    const opening = expanded !== place.id;
    setExpanded(opening ? place.id : null);
    if (opening) recentrePlace(place.coords);
  };
  return (
    <section className="hunt-catalogue" data-testid="hunt-catalogue" aria-label={t("toolbar.hunts")}>
      <div className="catalogue-tools">
        <input type="search" data-testid="hunt-search" aria-label={t("hunt.catalogue.search")} placeholder={t("hunt.catalogue.search")} value={query} onChange={(e) => setQuery(e.target.value)} />
        <select data-testid="hunt-sort" aria-label={t("catalogue.sort.label")} value={isHuntSort(sort) ? sort : "alphaAsc"} onChange={(e) => useMapFilter.getState().setSort("hunt", e.target.value)}>
          {HUNT_SORTS.map((k) => (
            <option key={k} value={k}>
              {t(`catalogue.sort.${k}`)}
            </option>
          ))}
        </select>
      </div>
      {sections.map((section) => {
        const folded = closed.includes(section.id);
        return (
          <div key={section.id} className="hunt-section" data-testid="hunt-section" data-section={section.id}>
            <button type="button" className="catalogue-section" aria-expanded={!folded} onClick={() => useMapFilter.getState().toggleSection("hunt", section.id)}>
              <span>{sectionText(t, section.label)}</span>
              <span className="muted">{section.items.length}</span>
            </button>
            {!folded && (
              <ul>
                {section.items.map(({ place, name }) => {
                  const active = huntAvailability(place) === "active";
                  const state = !active ? t("hunt.state.unavailable") : done ? t("hunt.state.doneToday") : null;
                  const entry = figuresEntry(figures, huntSourceKey(place));
                  const open = expanded === place.id;
                  return (
                    <li key={place.id} className="hunt-row" data-testid="hunt-row" data-hunt-id={place.id} data-expanded={open || undefined}>
                      <button type="button" className="hunt-expand" data-testid="hunt-expand" aria-expanded={open} onClick={() => toggle(place)}>
                        <strong>{name}</strong>
                        {state && <small>{active ? state : `🔒 ${state}`}</small>}
                        {runningMap === String(place.mapId) && (
                          <span className="badge" data-testid="hunt-row-running">
                            {t("catalogue.running")}
                          </span>
                        )}
                        {/* a hunt harvests nothing and fights one monster, the chest's guardian */}
                        <span className="hunt-activities" data-testid="hunt-row-activities">
                          <Swords size={13} role="img" aria-label={t("activities.combat")} /> <small>{t("catalogue.detail.monsterCount", { count: 1 })}</small>
                        </span>
                      </button>
                      {figures.helpers && <FigureSlots lines={figures.helpers.cardFigureLines("hunt", entry, t as never, { sort })} testId="hunt-row-figures" />}
                      {active && (
                        <button type="button" data-testid="hunt-quick-launch" aria-label={`${t("catalogue.action.launch")} — ${name}`} onClick={() => void launchHunt(place, name)}>
                          {t("catalogue.action.launch")}
                        </button>
                      )}
                      <button type="button" className="hunt-open" data-testid="hunt-open" aria-label={`${t("catalogue.action.configure")} — ${name}`} onClick={() => showHunt(place)}>
                        {t("catalogue.action.configure")}
                      </button>
                      {open && <HuntDetail entry={entry} />}
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        );
      })}
    </section>
  );
}

/** The open hunt spot's panel: the day's state, the hunt under way, its settings. */
export function HuntPanel() {
  const t = useT();
  const placeId = useHuntView((s) => s.placeId);
  const doneAt = useHuntMark((s) => s.doneAt);
  const running = useBotStore((s) => s.currentRun?.kind === "hunt" || s.execution?.hunt != null);
  const now = useNow(30_000);
  const nameOf = useHuntNames();
  const place = placeId !== null ? huntPlace(placeId) : undefined;
  const name = place ? nameOf(place) : "";
  usePublishPlaceBar(place ? { kind: "hunt", name, launch: huntAvailability(place) === "active" ? () => void launchHunt(place, name) : null, blockedReason: t("hunt.state.unavailable"), cell: place.coords } : null);
  if (!place) return null;
  const done = doneForTheDay(doneAt, now);
  return (
    <section className="hunt-panel" data-testid="hunt-panel" aria-labelledby="hunt-title">
      <h2 id="hunt-title">{name}</h2>
      {done && (
        <p data-testid="hunt-done" role="status">
          {t("hunt.state.doneToday")} · {t("hunt.state.availableIn", { time: clock(nextHuntDay(now) - now) })}
        </p>
      )}
      {running && <HuntFollow />}
      <HuntSettings place={place} />
    </section>
  );
}
