// Small pieces shared by the statistics views: a value band, the time split and labels.
import type { ReactNode } from "react";
import { useT } from "../i18n";
import { abbreviated, percent, shortDuration, trendText, type Translate } from "./format";
import { RollingValue } from "./roll";
import type { TimeParts } from "./figures";

/** A trend ratio as a signed percentage, its direction as its class, what it compares as its tooltip. */
export function Trend({ ratio, tooltip }: { ratio: number | null | undefined; tooltip: string }) {
  if (ratio === null || ratio === undefined) return null;
  const tr = trendText(ratio);
  return (
    <span className={`stats-trend ${tr.direction}`} title={tooltip}>
      {tr.text}
    </span>
  );
}

/** One value of a band; with `raw`, its digits roll when it grows (`rate`: when it turns positive). */
export function Kpi({ label, value, raw, rate, parts, testId, trend }: { label: string; value: string; raw?: number | null; rate?: boolean; parts?: ReactNode; testId?: string; trend?: ReactNode }) {
  return (
    <div className="stats-kpi" data-testid={testId}>
      <div className="stats-kpi-label">{label}</div>
      <div className="stats-kpi-value">{raw === undefined ? value : <RollingValue text={value} value={raw} rate={rate} formatGain={abbreviated} />}</div>
      {trend}
      {parts && <div className="stats-kpi-parts">{parts}</div>}
    </div>
  );
}

export function Section({ title, children, testId, note }: { title: string; children: ReactNode; testId?: string; note?: string }) {
  return (
    <section className="stats-section" data-testid={testId}>
      <h3>{title}</h3>
      {note && <p className="stats-note">{note}</p>}
      {children}
    </section>
  );
}

const PART_KEYS: [keyof Omit<TimeParts, "total">, string][] = [
  ["harvest", "stats.time.harvest"],
  ["travel", "stats.time.travel"],
  ["depot", "stats.time.depot"],
  ["havresac", "stats.time.havresac"],
  ["sale", "stats.time.sale"],
  ["combat", "stats.time.combat"],
  ["pause", "stats.time.pause"],
];

/** "Où passe le temps": the parts in order, havresac and sales only when above 0, travel only with a split. */
export function TimeSplitView({ parts, title }: { parts: TimeParts; title: string }) {
  const t = useT() as Translate;
  const shown = PART_KEYS.filter(([k]) => {
    const v = parts[k];
    if (v === null) return false;
    return k === "havresac" || k === "sale" ? v > 0 : true;
  });
  const active = parts.total - parts.pause;
  return (
    <Section title={title} testId="stats-time-split">
      <p className="stats-note">{t("stats.time.lead", { pct: percent(parts.total > 0 ? active / parts.total : null), total: shortDuration(t, parts.total) })}</p>
      <ul className="stats-split">
        {shown.map(([k, key]) => {
          const v = parts[k] ?? 0;
          return (
            <li key={k}>
              <span className="stats-split-name">{t(key)}</span>
              <span className="stats-split-bar" style={{ width: `${parts.total > 0 ? (100 * v) / parts.total : 0}%` }} />
              <span className="stats-split-value">{shortDuration(t, v)} · {percent(parts.total > 0 ? v / parts.total : null)}</span>
            </li>
          );
        })}
      </ul>
    </Section>
  );
}

/** Tabs over keys, their texts under `prefix`; with `counts`, each shows its count. */
export function Tabs<K extends string>({ keys, value, onChange, label, prefix, t, counts, testId }: { keys: readonly K[]; value: K; onChange(k: K): void; label: string; prefix: string; t: Translate; counts?: Record<K, number>; testId?: string }) {
  return (
    <div role="tablist" aria-label={label} className="stats-tabs">
      {keys.map((k) => (
        <button key={k} type="button" role="tab" aria-selected={value === k} onClick={() => onChange(k)} data-testid={testId ? `${testId}-${k}` : undefined}>
          {t(`${prefix}.${k}`)}
          {counts && ` (${counts[k]})`}
        </button>
      ))}
    </div>
  );
}

/** A row of slots with the share found exhausted in each (by hour of the day, or through a session). */
export function SlotShares({ slots }: { slots: readonly { label: string; share: number | null }[] }) {
  return (
    <div className="stats-hours">
      {slots.map((h) => (
        <span key={h.label} className="stats-hour" title={`${h.label} · ${percent(h.share)}`}>
          {h.label}
          <br />
          {percent(h.share)}
        </span>
      ))}
    </div>
  );
}
