// Which activity the bot takes first on a map where it could both harvest and fight; only a
// choice while both are on.
import { ToggleGroup } from "radix-ui";
import { useT } from "../i18n";
import type { CombatSettings } from "../settings/records";

export interface ActivityPriorityProps {
  idPrefix: string;
  combat: CombatSettings;
  harvestEnabled: boolean;
  loaded: boolean;
  onChange: (combat: CombatSettings) => void;
}

type Activity = CombatSettings["activityOrder"][0];

/** The stored order with the chosen activity first. */
export const orderWithFirst = (first: Activity): CombatSettings["activityOrder"] => (first === "combat" ? ["combat", "harvest"] : ["harvest", "combat"]);

export function ActivityPriority({ idPrefix, combat, harvestEnabled, loaded, onChange }: ActivityPriorityProps) {
  const t = useT();
  const available = harvestEnabled && combat.enabled;
  const id = (s: string) => `${idPrefix}-${s}`;
  return (
    <div className={available ? "settings-field" : "settings-field dimmed"}>
      <span id={id("priority-title")}>{t("activities.priorityTitle")}</span>
      <ToggleGroup.Root
        type="single"
        className="card-choice"
        aria-labelledby={id("priority-title")}
        aria-describedby={available ? undefined : id("priority-unavailable")}
        value={combat.activityOrder[0]}
        disabled={!loaded || !available}
        onValueChange={(v) => v && onChange({ ...combat, activityOrder: orderWithFirst(v as Activity) })}
        data-testid={id("priority")}
      >
        {(["harvest", "combat"] as const).map((a) => (
          <ToggleGroup.Item key={a} value={a} className="card" data-testid={id(`priority-${a}`)}>
            {t(`activities.${a}`)}
          </ToggleGroup.Item>
        ))}
      </ToggleGroup.Root>
      {!available && (
        <p className="muted" id={id("priority-unavailable")} data-testid={id("priority-unavailable")}>
          {t("activities.priorityUnavailable")}
        </p>
      )}
    </div>
  );
}
