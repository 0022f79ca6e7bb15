// A labelled gauge: the label sits above the bar, so a long label ("Reprise automatique · 58 s")
// is never cut by the bar's height. Without a total the bar runs endlessly (a wait of unknown length).
export function CountdownGauge({ label, left, total, tone, testId }: { label: string; left?: number; total?: number; tone?: "red" | "neutral"; testId?: string }) {
  const known = left !== undefined && total !== undefined && total > 0;
  return (
    <div className={["countdown", tone === "red" ? "red" : null].filter(Boolean).join(" ")} data-testid={testId}>
      <span className="countdown-label">{label}</span>
      <div
        className={known ? "gauge" : "gauge endless"}
        role="progressbar"
        aria-label={label}
        aria-valuemin={known ? 0 : undefined}
        aria-valuemax={known ? total : undefined}
        aria-valuenow={known ? Math.max(0, left) : undefined}
      >
        <div className="bar" style={known ? { width: `${(Math.max(0, Math.min(left, total)) / total) * 100}%` } : undefined} />
      </div>
    </div>
  );
}
