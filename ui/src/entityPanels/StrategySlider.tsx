// "Stratégie de transport" of a circuit: a slider whose positions are the last transport
// computation's (3 to 7), each standing for one stored value "0".."6".
import { Slider } from "radix-ui";
import "./panels.css";
import { useT } from "../i18n";
import { positionValue, sliderPositions, strategyLabel, valuePosition } from "./panelRules";

export function StrategySlider({ value, positions, disabled, onChange }: { value: string; positions: number | null; disabled?: boolean; onChange: (value: string) => void }) {
  const t = useT();
  const n = sliderPositions(positions);
  const label = strategyLabel(value);
  return (
    <div className="settings-field strategy" data-testid="strategy-slider">
      <span id="strategy-title">{t("settingsBlocks.transportStrategy")}</span>
      <p className="muted">{t("settingsBlocks.transportStrategyDesc")}</p>
      <Slider.Root
        className="slider"
        min={0}
        max={n - 1}
        step={1}
        value={[valuePosition(value, n)]}
        disabled={disabled}
        onValueChange={([i]) => i !== undefined && onChange(positionValue(i, n))}
      >
        <Slider.Track className="slider-track">
          <Slider.Range className="slider-range" />
        </Slider.Track>
        <Slider.Thumb className="slider-thumb" aria-labelledby="strategy-title" aria-valuetext={t(`settingsBlocks.transport.${label}`)} data-testid="strategy-thumb" />
      </Slider.Root>
      <p title={t(`settingsBlocks.transport.${label}Tooltip`)} data-testid="strategy-label">
        {t(`settingsBlocks.transport.${label}`)}
      </p>
    </div>
  );
}
