// The lower part of a sequence marker's tooltip: the run count, the circuits holding its
// sequences, the facts row (the category and fauna tiles of its sequences, then the four status
// icons of the first) and the launch or configure hint.
import { useEffect, useMemo, useState } from "react";
import { i18n } from "../i18n";
import { useScheduleStore } from "../planning/scheduleStore";
import { useWorldmapData } from "../routes/worldmapData";
import { sequenceStatus } from "./layerRules";
import { bestiary, type Bestiary } from "./pointSources";
import { tipFauna, tipTiles } from "./tipTiles";

type T = (key: string, values?: Record<string, string | number>) => string;
type Row = { sequenceId?: unknown; underground?: unknown; cells?: unknown };

/** A footprint known for the sequence, inside a level when it cannot be placed outside or has no outdoor cell. */
export function footprintOf(footprints: unknown, id: string): { interior: boolean } | null {
  const row = Array.isArray(footprints) ? (footprints as Row[]).find((f) => String(f?.sequenceId) === id) : undefined;
  if (!row) return null;
  return { interior: row.underground === true || !Array.isArray(row.cells) || row.cells.length === 0 };
}

const ICONS = { env: ["🌲", "⛰"], own: "👤", scheduled: "🕒", frequent: "🔥" } as const;

/** The bestiary once it has been read (null before, or when it cannot be). */
function useBestiary(): Bestiary | null {
  const [b, setB] = useState<Bestiary | null>(null);
  useEffect(() => {
    let live = true;
    void bestiary().then((x) => live && setB(x));
    return () => void (live = false);
  }, []);
  return b;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number") : []);

export function SequenceTipFacts({ sequences, builder, t }: { sequences: readonly { id: string }[]; builder: boolean; t: T }) {
  const data = useWorldmapData.getState();
  const runs = sequences.reduce((n, s) => n + (data.usageCounts[s.id] ?? 0), 0);
  const maxRuns = Math.max(0, ...Object.values(data.usageCounts));
  const first = sequences[0];
  const ids = new Set(sequences.map((s) => s.id));
  const circuits = data.circuits.filter((c) => (c.sequencePositions ?? []).some((p) => ids.has(String(p.id))) || (c.sequenceIds ?? []).some((id) => ids.has(String(id))));
  const slots = useScheduleStore((s) => (first ? (s.schedules[first.id]?.slots.length ?? 0) : 0));
  const status = first ? sequenceStatus({ footprint: footprintOf(data.footprints, first.id), own: data.sequences.find((q) => String(q.id) === first.id)?.is_default !== true, slots, runs: data.usageCounts[first.id] ?? 0, maxRuns }) : null;
  const b = useBestiary();
  const locale = i18n().language;
  const fauna = useMemo(() => tipFauna(b, locale), [b, locale]);
  const records = sequences.flatMap((s) => data.sequences.find((q) => String(q.id) === s.id) ?? []) as Record<string, unknown>[];
  const tiles = tipTiles(
    records.flatMap((r) => strings(r.categories)),
    records.flatMap((r) => numbers(r.monster_ids)),
    fauna,
    t,
  );
  return (
    <div className="pm-sequence-tip" data-testid="sequence-tooltip-facts">
      <small>{t("sequenceMarkers.runCount", { count: runs })}</small>
      {circuits.length > 0 && <small className="pm-tip-circuits">{circuits.map((c) => String(c.name ?? "")).join(" · ")}</small>}
      {(tiles.length > 0 || status) && (
        <span className="pm-tip-facts" data-testid="sequence-facts-row">
          {tiles.map((tile, i) => (
            <span key={i} className={`pm-tip-tile ${tile.kind}`} data-tile={tile.kind} role="img" aria-label={tile.title} title={tile.title}>
              {tile.kind === "category" ? tile.glyph : tile.kind === "chip" ? tile.label : tile.icon ? <img src={tile.icon} alt="" width={22} height={22} /> : "•"}
            </span>
          ))}
          {status && (
        <span className="pm-status-icons">
          {([
            ["env", status.env.interior ? ICONS.env[1] : ICONS.env[0], status.env],
            ["own", ICONS.own, status.own],
            ["scheduled", ICONS.scheduled, status.scheduled],
            ["frequent", ICONS.frequent, status.frequent],
          ] as const).map(([k, icon, s]) => (
            <span key={k} className={s.bright ? "bright" : "dim"} data-status={k} data-bright={s.bright} role="img" aria-label={t(s.label)} title={t(s.label)}>
              {icon}
            </span>
          ))}
        </span>
          )}
        </span>
      )}
      <small className="hint">{t(builder ? "common.configure" : "common.launch")}</small>
    </div>
  );
}
