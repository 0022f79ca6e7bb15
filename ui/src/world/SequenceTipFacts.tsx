// The lower part of a sequence marker's tooltip: the run count, the circuits holding its
// sequences, the four status icons of its first sequence and the launch or configure hint.
import { useWorldmapData } from "../routes/worldmapData";
import { sequenceStatus } from "./layerRules";

type T = (key: string, values?: Record<string, string | number>) => string;
type Row = { sequenceId?: unknown; underground?: unknown; cells?: unknown };

/** A footprint known for the sequence, inside a level when it cannot be placed outside or has no outdoor cell. */
export function footprintOf(footprints: unknown, id: string): { interior: boolean } | null {
  const row = Array.isArray(footprints) ? (footprints as Row[]).find((f) => String(f?.sequenceId) === id) : undefined;
  if (!row) return null;
  return { interior: row.underground === true || !Array.isArray(row.cells) || row.cells.length === 0 };
}

const ICONS = { env: ["🌲", "⛰"], own: "👤", scheduled: "🕒", frequent: "🔥" } as const;

export function SequenceTipFacts({ sequences, builder, t }: { sequences: readonly { id: string }[]; builder: boolean; t: T }) {
  const data = useWorldmapData.getState();
  const runs = sequences.reduce((n, s) => n + (data.usageCounts[s.id] ?? 0), 0);
  const maxRuns = Math.max(0, ...Object.values(data.usageCounts));
  const first = sequences[0];
  const ids = new Set(sequences.map((s) => s.id));
  const circuits = data.circuits.filter((c) => (c.sequencePositions ?? []).some((p) => ids.has(String(p.id))) || (c.sequenceIds ?? []).some((id) => ids.has(String(id))));
  const status = first ? sequenceStatus({ footprint: footprintOf(data.footprints, first.id), own: data.sequences.find((q) => String(q.id) === first.id)?.is_default !== true, slots: 0, runs: data.usageCounts[first.id] ?? 0, maxRuns }) : null;
  return (
    <div className="pm-sequence-tip" data-testid="sequence-tooltip-facts">
      <small>{t("sequenceMarkers.runCount", { count: runs })}</small>
      {circuits.length > 0 && <small className="pm-tip-circuits">{circuits.map((c) => String(c.name ?? "")).join(" · ")}</small>}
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
      <small className="hint">{t(builder ? "common.configure" : "common.launch")}</small>
    </div>
  );
}
