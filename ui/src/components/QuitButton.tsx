// "Quitter l'application": closes the main window, then shows a spinner and stays disabled for
// 8 s (the close may take that long while the shut-down steps run).
import { useEffect, useState } from "react";
import { windowOps } from "../api/plugins";
import { useT } from "../i18n";

export const quitTimings = { lockMs: 8_000 };

export function QuitButton({ disabled }: { disabled?: boolean }) {
  const t = useT();
  const [quitting, setQuitting] = useState(false);
  useEffect(() => {
    if (!quitting) return;
    const timer = setTimeout(() => setQuitting(false), quitTimings.lockMs);
    return () => clearTimeout(timer);
  }, [quitting]);
  return (
    <button
      type="button"
      data-testid="quit-app"
      disabled={disabled || quitting}
      onClick={() => {
        setQuitting(true);
        windowOps.close().catch(() => {});
      }}
    >
      {quitting && <span className="spinner" />} {t("maintenance.quitApp")}
    </button>
  );
}
