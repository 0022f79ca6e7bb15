// "Durée de session": off runs indefinitely; on stops after a time or a number of loops.
import { ToggleGroup } from "radix-ui";
import { useT } from "../i18n";
import { stopConditionFields, stopConditionOf, type EntitySettings, type ResourceType } from "../settings/records";
import { loopChoices } from "./panelRules";
import { SwitchRow } from "./SwitchRow";

const MINUTES = [5, 10, 15, 20, 25, 30, 45, 60, 90, 120, 180, 240, 300, 360, 420];

export function StopConditionBlock({ settings, scope, loaded, change }: { settings: EntitySettings; scope: ResourceType; loaded: boolean; change: (patch: Partial<EntitySettings>) => void }) {
  const t = useT();
  const stop = stopConditionOf(settings);
  return (
    <>
      <SwitchRow id="stop-switch" label={t("settingsBlocks.stopTitle")} checked={stop.enabled} disabled={!loaded} onChange={(enabled) => change(stopConditionFields({ ...stop, enabled }))} />
      {stop.enabled ? (
        <div className="settings-field">
          <ToggleGroup.Root type="single" className="card-choice" aria-label={t("settingsBlocks.stopTitle")} value={stop.mode} onValueChange={(v) => v && change(stopConditionFields({ ...stop, mode: v as typeof stop.mode }))}>
            <ToggleGroup.Item value="time" className="card" data-testid="stop-time">
              {t("settingsBlocks.stopTime")}
            </ToggleGroup.Item>
            <ToggleGroup.Item value="loops" className="card" data-testid="stop-loops">
              {t("settingsBlocks.stopLoops")}
            </ToggleGroup.Item>
          </ToggleGroup.Root>
          {stop.mode === "loops" ? (
            <select aria-label={t("settingsBlocks.loopCount")} data-testid="stop-loop-count" value={settings.loopCount} onChange={(e) => change({ loopCount: Number(e.target.value) })}>
              {loopChoices(scope).map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          ) : (
            <select aria-label={t("settingsBlocks.minutes")} data-testid="stop-minutes" value={settings.sessionDurationMinutes} onChange={(e) => change({ sessionDurationMinutes: Number(e.target.value) })}>
              {[...new Set([...MINUTES, settings.sessionDurationMinutes])].sort((a, b) => a - b).map((m) => (
                <option key={m} value={m}>
                  {t("settingsBlocks.minutesValue", { count: m })}
                </option>
              ))}
            </select>
          )}
        </div>
      ) : (
        <p className="muted">{t("settingsBlocks.forever")}</p>
      )}
    </>
  );
}
