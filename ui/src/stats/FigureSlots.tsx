// The four figure slots of an entity card, each with its label and tooltip; the slot the list is
// sorted by stands out. Only types come from the figure helpers, so a list can show the slots
// without loading the statistics.
import "./figureSlots.css";
import type { CardFigureLine } from "./cardFigures";

export function FigureSlots({ lines, testId = "figure-slots" }: { lines: readonly CardFigureLine[]; testId?: string }) {
  return (
    <span className="figure-slots" data-testid={testId} aria-busy={lines.some((l) => l.pending) || undefined}>
      {lines.map((l) => (
        <span key={l.slot} className={l.highlighted ? "figure-slot highlighted" : "figure-slot"} data-slot={l.slot} data-testid={`figure-slot-${l.slot}`} title={l.tooltip}>
          <span className="figure-slot-label">{l.label}</span>
          <span className="figure-slot-value">{l.text}</span>
        </span>
      ))}
    </span>
  );
}
