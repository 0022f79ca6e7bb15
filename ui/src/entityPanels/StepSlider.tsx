// A slider of a settings block with one thumb, or two for a range, and the value shown under it.
import { Slider } from "radix-ui";

export function StepSlider({ id, label, value, min, max, step, valueText, disabled, onChange }: { id: string; label: string; value: number[]; min: number; max: number; step: number; valueText: (v: number) => string; disabled?: boolean; onChange: (v: number[]) => void }) {
  return (
    <div className="settings-field" data-testid={id}>
      <span id={`${id}-label`}>{label}</span>
      <Slider.Root className="slider" min={min} max={max} step={step} value={value} disabled={disabled} onValueChange={onChange} minStepsBetweenThumbs={0}>
        <Slider.Track className="slider-track">
          <Slider.Range className="slider-range" />
        </Slider.Track>
        {value.map((v, i) => (
          <Slider.Thumb key={i} className="slider-thumb" aria-labelledby={`${id}-label`} aria-valuetext={valueText(v)} data-testid={`${id}-thumb-${i}`} />
        ))}
      </Slider.Root>
      <p className="muted" data-testid={`${id}-value`}>
        {value.length === 2 ? (value[0] === value[1] ? valueText(value[0]!) : `${valueText(value[0]!)} – ${valueText(value[1]!)}`) : valueText(value[0]!)}
      </p>
    </div>
  );
}
