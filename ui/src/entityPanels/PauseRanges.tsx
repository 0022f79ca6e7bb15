// The pause timing while pauses are on: the duration range over the fourteen duration choices and
// the frequency range over 1 to 20 loops, written with the five pause fields together.
import { useT } from "../i18n";
import { PAUSE_DURATION_CHOICES, PAUSE_INTERVAL_MAX, pauseTimingFields, type EntitySettings, type Range } from "../settings/records";
import { frequencyText, nearestChoice } from "./panelRules";
import { StepSlider } from "./StepSlider";

export function PauseRanges({ idPrefix, settings, loaded, change }: { idPrefix: string; settings: EntitySettings; loaded: boolean; change: (patch: Partial<EntitySettings>) => void }) {
  const t = useT();
  const duration = settings.pauseDurationRange.map((v) => nearestChoice(PAUSE_DURATION_CHOICES, v));
  const interval = settings.pauseIntervalRange;
  const minutes = (i: number) => t("settingsBlocks.minutesValue", { count: PAUSE_DURATION_CHOICES[i] ?? 5 });
  const freq = frequencyText(interval);
  return (
    <>
      <StepSlider
        id={`${idPrefix}-pause-duration`}
        label={t("settingsBlocks.pauseDurationTitle")}
        value={duration}
        min={0}
        max={PAUSE_DURATION_CHOICES.length - 1}
        step={1}
        disabled={!loaded}
        valueText={minutes}
        onChange={(v) => v.length === 2 && change(pauseTimingFields([PAUSE_DURATION_CHOICES[v[0]!]!, PAUSE_DURATION_CHOICES[v[1]!]!], interval))}
      />
      <StepSlider
        id={`${idPrefix}-pause-frequency`}
        label={t("settingsBlocks.pauseFrequencyTitle")}
        value={[...interval]}
        min={1}
        max={PAUSE_INTERVAL_MAX}
        step={1}
        disabled={!loaded}
        valueText={(v) => String(v)}
        onChange={(v) => v.length === 2 && change(pauseTimingFields(settings.pauseDurationRange, [v[0]!, v[1]!] as Range))}
      />
      <p className="muted" data-testid={`${idPrefix}-pause-frequency-text`}>
        {t(`settingsBlocks.${freq.key}`, freq.values)}
      </p>
    </>
  );
}
