// The computing sheet at the bottom centre of the map: the entity's icon, a label and a 4 px bar,
// indeterminate (a third-width bar moving across) or counted. It shows while its run holds the slot.
import { useStore } from "zustand";
import { mapBottomSlot } from "./bottomSlot";
import type { createSheetRun } from "./computingSheet";

export interface ComputingSheetProps {
  id: string;
  run: ReturnType<typeof createSheetRun>;
  label: string;
  icon: string;
}

export function ComputingSheet({ id, run, label, icon }: ComputingSheetProps) {
  const state = useStore(run.store);
  const holds = useStore(mapBottomSlot.store, (s) => s.shown === id);
  if (!state.wanted || !holds) return null;
  const counted = state.percent !== null;
  return (
    <div className={state.leaving ? "pm-computing-sheet leaving" : "pm-computing-sheet"} data-testid="computing-sheet" role="status" aria-live="polite">
      <span className="pm-computing-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="pm-computing-body">
        <span className="pm-computing-label">{label}</span>
        <span
          className={counted ? "pm-computing-bar" : "pm-computing-bar indeterminate"}
          role="progressbar"
          aria-label={label}
          aria-valuemin={0}
          aria-valuemax={100}
          {...(counted ? { "aria-valuenow": Math.round(state.percent!) } : {})}
        >
          <span style={counted ? { width: `${state.percent}%` } : undefined} />
        </span>
      </span>
    </div>
  );
}
