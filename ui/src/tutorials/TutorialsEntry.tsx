// The sidebar's tutorials entry and its menu.
import { CalendarDays, GraduationCap, ListChecks, Menu, Route, Settings2, SlidersHorizontal, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { useT } from "../i18n";
import { refusal, TUTORIALS } from "./catalogue";
import { useTutorialStore } from "./store";

/** The icon of each tutorial in the menu. */
const ICONS: Record<string, LucideIcon> = { menus: Menu, sequence: ListChecks, sequenceSettings: SlidersHorizontal, circuit: Route, circuitSettings: Settings2, planning: CalendarDays };

export function TutorialsEntry() {
  const t = useT();
  const blockers = useTutorialStore((s) => s.blockers);
  const [open, setOpen] = useState(false);
  const firstRefusal = refusal(TUTORIALS[0]!, blockers);
  return (
    <div className="tutorials-entry">
      <button type="button" data-testid="nav-tutorials" title={firstRefusal ? t(firstRefusal) : t("tutorials.entry.desc")} className={firstRefusal ? "dimmed" : ""} aria-disabled={firstRefusal ? true : undefined} onClick={() => !firstRefusal && setOpen(!open)}>
        <GraduationCap size={16} aria-hidden /> {t("tutorials.entry.title")}
      </button>
      {open && (
        <div role="menu" className="menu">
          {TUTORIALS.map((tu) => {
            const why = refusal(tu, blockers);
            const Icon = ICONS[tu.id] ?? GraduationCap;
            return (
              <button
                key={tu.id}
                type="button"
                role="menuitem"
                data-testid={`tutorial-${tu.id}`}
                disabled={!!why}
                title={why ? t(why) : undefined}
                data-tutorial-refused={why ?? undefined}
                onClick={() => {
                  setOpen(false);
                  useTutorialStore.getState().start(tu.id);
                }}
              >
                <Icon size={16} aria-hidden /> {t(tu.title)}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
