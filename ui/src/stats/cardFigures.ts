// The figures an entity card shows: one session's figures for the statistics list, the four slots
// worded for a card (or for one session), and the figures of a dungeon's own view.
import { dungeonFigures, entityCardFigures, PENDING, type CardSlot, type EntityFigures, type EntityKind, type FigureSort, type FiguresEntry } from "./entityFigures";
import { abbreviated, grouped, MISSING, percent, rate, shortDuration, type Translate } from "./format";
import type { Activity } from "./loading";
import { mergeHunts, sumRuns, type DungeonRun, type Hunt } from "./runs";
import { num, sessionKamas, type SessionRow } from "./sessions";

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** What one session's figures read: its row, its activity and, by kind, its hunts or its dungeon runs (undefined while loading). */
export interface SessionFigureData {
  row: SessionRow;
  kind: EntityKind | null;
  activity: Activity | undefined;
  hunts: readonly Hunt[] | undefined;
  dungeonRuns: readonly DungeonRun[] | undefined;
}

/**
 * One session's figures. A dungeon session sums its dungeon runs as the dungeon figures do; the
 * others read their row (kamas, played seconds) and their activity (displayed harvest, combat and
 * hunt-bonus experience); units are the hunts of a hunt session, else the loops. Pending while the
 * data a figure needs is still loading.
 */
export function sessionFigures(d: SessionFigureData): FiguresEntry {
  if (d.kind === "dungeon") {
    if (!d.dungeonRuns) return PENDING;
    // the runs summed as one dungeon row, read as the dungeon figures read theirs
    const sums = sumRuns(d.dungeonRuns);
    const total = (f: (s: (typeof sums)[number]) => number) => sums.reduce((a, s) => a + f(s), 0);
    const row = {
      dungeon_id: 0,
      started: total((s) => s.started),
      completed: total((s) => s.completed),
      seconds: total((s) => s.seconds),
      kamas_gained: total((s) => s.kamasGained),
      kamas_spent: total((s) => s.kamasSpent),
      experience: sums.some((s) => s.experience === null) ? null : total((s) => s.experience!),
    };
    return { ...dungeonFigures([row]).get("0")!, sessions: 1 };
  }
  const hunt = d.kind === "hunt";
  if (!d.activity || (hunt && !d.hunts)) return PENDING;
  const played = num(d.row, "played_s");
  const harvest = d.activity.harvests.reduce((a, h) => a + Math.max(0, n(h.displayed)), 0);
  const hunts = hunt ? mergeHunts(d.hunts!) : [];
  const xp = d.activity.combatTotals.reduce((a, c) => a + n(c.experienceGained), 0) + hunts.reduce((a, h) => a + h.bonusExperience, 0);
  const units = hunt ? hunts.length : n(num(d.row, "loop_count"));
  const done = hunt ? hunts.filter((h) => h.won === true).length : units;
  const seconds = played ?? 0;
  return {
    kamasPerHour: played === null ? null : rate(sessionKamas(d.row), seconds),
    xpPerHour: played === null ? null : rate(xp, seconds),
    unitSeconds: units > 0 && seconds > 0 ? seconds / units : null,
    resourcesPerHour: played === null ? null : rate(harvest, seconds),
    unitsDone: done,
    unitsStarted: units,
    sessions: 1,
    kamasPerUnit: null,
    xpPerUnit: null,
  };
}

/** The figure sort a slot stands for, to highlight the slot the catalogue is sorted by. */
const SORT_OF_SLOT: Record<CardSlot["slot"], FigureSort> = { kamasPerHour: "kamasPerHour", xpPerHour: "xpPerHour", unitSeconds: "duration", completion: "completed", resourcesPerHour: "resourcesPerHour" };

export interface CardFigureLine {
  slot: CardSlot["slot"];
  /** the shown value: the pending marker while loading, "–" without a value */
  text: string;
  /** the label of the slot */
  label: string;
  tooltip: string;
  highlighted: boolean;
  pending: boolean;
}

/** The pending marker of a figure still loading. */
export const PENDING_MARK = "…";
/** Slots of a never-played entity: its four slots with no value. */
const NEVER: EntityFigures = { kamasPerHour: null, xpPerHour: null, unitSeconds: null, resourcesPerHour: null, unitsDone: null, unitsStarted: null, sessions: null, kamasPerUnit: null, xpPerUnit: null };

/** The four slots of a card, worded for the entity or, with `ofSession`, for one session. */
export function cardFigureLines(kind: EntityKind, entry: FiguresEntry, t: Translate, options: { ofSession?: boolean; sort?: string | null } = {}): CardFigureLine[] {
  const pending = entry === PENDING;
  const figures = entry === PENDING || entry === undefined ? NEVER : entry;
  return entityCardFigures(kind, figures).map((s) => {
    const figure = t(s.tooltipKey);
    const value =
      s.slot === "unitSeconds"
        ? s.value === null
          ? MISSING
          : shortDuration(t, s.value)
        : s.slot === "completion"
          ? s.started
            ? `${grouped(s.done ?? 0)} / ${grouped(s.started)}`
            : MISSING
          : abbreviated(s.value);
    return {
      slot: s.slot,
      text: pending ? PENDING_MARK : value,
      label: t(`figureLabels.${s.slot}`),
      tooltip: options.ofSession ? t("entityFigures.ofSession", { figure }) : figure,
      highlighted: !!options.sort && SORT_OF_SLOT[s.slot] === options.sort,
      pending,
    };
  });
}

export interface DungeonViewFigure {
  key: "completion" | "kamasPerUnit" | "xpPerUnit" | "unitSeconds";
  text: string;
  tooltip: string;
}

/** A dungeon's own view: completion with its share, kamas and experience per dungeon done, time per dungeon. */
export function dungeonViewFigures(f: EntityFigures, t: Translate): DungeonViewFigure[] {
  const share = f.unitsStarted ? (f.unitsDone ?? 0) / f.unitsStarted : null;
  return [
    { key: "completion", text: f.unitsStarted ? `${grouped(f.unitsDone ?? 0)} / ${grouped(f.unitsStarted)} (${percent(share)})` : MISSING, tooltip: t("entityFigures.completion.dungeon") },
    { key: "kamasPerUnit", text: abbreviated(f.kamasPerUnit), tooltip: t("entityFigures.kamasPerUnit") },
    { key: "xpPerUnit", text: abbreviated(f.xpPerUnit), tooltip: t("entityFigures.xpPerUnit") },
    { key: "unitSeconds", text: f.unitSeconds === null ? MISSING : shortDuration(t, f.unitSeconds), tooltip: t("entityFigures.unitSeconds.dungeon") },
  ];
}
