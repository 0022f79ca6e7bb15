// A switch with its label, as the settings blocks show them.
import { Switch } from "radix-ui";

export function SwitchRow({ id, label, checked, disabled, onChange, describedBy }: { id: string; label: string; checked: boolean; disabled?: boolean; onChange: (v: boolean) => void; describedBy?: string }) {
  return (
    <div className="switch-row">
      <Switch.Root id={id} className="switch" checked={checked} disabled={disabled} aria-describedby={describedBy} data-testid={id} onCheckedChange={onChange}>
        <Switch.Thumb className="switch-thumb" />
      </Switch.Root>
      <label htmlFor={id}>{label}</label>
    </div>
  );
}
