// The frame around the welcome screen's cards: drag strip, background, logo and version.
import { useEffect, useState, type ReactNode } from "react";
import { appVersion, windowOps } from "../api/plugins";
import { useT } from "../i18n";

let versionOnce: Promise<string> | null = null;

/** A press on a drag area (not on a control) moves the window. */
export function onDragStrip(e: React.MouseEvent): void {
  const target = e.target as HTMLElement;
  if (target.closest("button, a, input, select, textarea, [role=button], [role=menuitem]")) return;
  void windowOps.startDragging();
}

export function WelcomeFrame({ hideLogo, children }: { hideLogo: boolean; children: ReactNode }) {
  const t = useT();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    versionOnce ??= appVersion().catch(() => "0.1.0");
    void versionOnce.then(setVersion);
  }, []);
  return (
    <div className="welcome-frame">
      <div className="welcome-drag" onMouseDown={onDragStrip} />
      <div className="welcome-bg" />
      {!hideLogo && <div className="welcome-logo">Pellmora</div>}
      <div className="welcome-center">{children}</div>
      {version && <div className="welcome-version">{t("app.version", { version })}</div>}
    </div>
  );
}
