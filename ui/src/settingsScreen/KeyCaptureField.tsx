// One navigation key of the general tab: shows the key as the keyboard prints it; a click starts
// the capture of the next key press, a right click or the clear button clears it.
import { useEffect, useRef } from "react";
import { useT } from "../i18n";
import type { Hotkey } from "../settings/appSettings";
import { capture, type CaptureOutcome, type KeyPress, type SlotId } from "./keyCapture";
import type { NavigationSettings } from "../settings/appSettings";

export interface KeyCaptureProps {
  slot: SlotId;
  label: string;
  value: Hotkey | null;
  names: Readonly<Record<string, string>>;
  nav: NavigationSettings;
  capturing: boolean;
  error: string | null;
  onCapture: (capturing: boolean) => void;
  onOutcome: (outcome: CaptureOutcome) => void;
  onClear: () => void;
  display: (key: Hotkey) => string;
}

export function KeyCaptureField({ slot, label, value, nav, capturing, error, onCapture, onOutcome, onClear, display }: KeyCaptureProps) {
  const t = useT();
  const field = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      const press: KeyPress = { code: e.code, key: e.key, altKey: e.altKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, isComposing: e.isComposing };
      const outcome = capture(press, slot, nav);
      if (outcome.kind === "ignore") return;
      // the press belongs to the capture: neither the screen's Escape nor the page sees it
      e.preventDefault();
      e.stopPropagation();
      onOutcome(outcome);
    };
    const onPointer = (e: PointerEvent) => {
      if (field.current && !field.current.contains(e.target as Node)) onCapture(false);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [capturing, slot, nav, onOutcome, onCapture]);
  const errorId = `key-error-${slot}`;
  return (
    <div className="key-capture" data-testid={`key-${slot}`}>
      <span className="key-label" id={`key-label-${slot}`}>{label}</span>
      <button
        ref={field}
        type="button"
        className={capturing ? "key-field capturing" : "key-field"}
        aria-labelledby={`key-label-${slot} key-value-${slot}`}
        aria-describedby={error ? errorId : undefined}
        aria-pressed={capturing}
        data-testid={`key-field-${slot}`}
        onClick={() => onCapture(!capturing)}
        onContextMenu={(e) => {
          e.preventDefault();
          onClear();
        }}
      >
        <kbd id={`key-value-${slot}`}>{capturing ? t("settings.general.keys.pressKey") : value ? display(value) : t("settings.general.keys.none")}</kbd>
      </button>
      {value && (
        <button type="button" className="key-clear" aria-label={t("settings.general.keys.clear", { action: label })} data-testid={`key-clear-${slot}`} onClick={onClear}>
          ×
        </button>
      )}
      {error && (
        <p className="key-error" id={errorId} role="alert" data-testid={`key-error-${slot}`}>
          {error}
        </p>
      )}
    </div>
  );
}
