// The welcome screen's maintenance or offline card, with its recovery poller.
import { useEffect, useState } from "react";
import { openExternal } from "../api/plugins";
import { LINKS } from "../config";
import { useT } from "../i18n";
import { readServiceStatus, statusTimings, type ServiceStatus } from "../maintenance/status";
import { QuitButton } from "./QuitButton";

export function reasonText(t: (k: string, v?: Record<string, unknown>) => string, s: { reason?: string | null; gameVersion?: string | null; message?: string | null }): string | null {
  if (s.reason === "game_servers") return t("maintenance.reason.gameServers");
  if (s.reason === "game_update" && s.gameVersion) return t("maintenance.reason.gameUpdate", { version: s.gameVersion });
  return s.message ?? null;
}

export function MaintenanceCard({ status, onOnline }: { status: ServiceStatus; onOnline: (last: ServiceStatus) => void }) {
  const t = useT();
  const [checking, setChecking] = useState(false);
  useEffect(() => {
    let count = 0;
    let ended = false;
    const timer = setInterval(async () => {
      setChecking(true);
      const answer = await readServiceStatus();
      setTimeout(() => setChecking(false), 1_500);
      count = answer?.status === "online" ? count + 1 : 0;
      if (count >= 2 && !ended) {
        ended = true;
        clearInterval(timer);
        onOnline(answer!);
      }
    }, statusTimings.pollMs);
    return () => clearInterval(timer);
  }, [onOnline]);
  const offline = status.status === "offline";
  const text = reasonText(t, status) ?? t(offline ? "maintenance.offlineSubtitle" : "maintenance.subtitle");
  return (
    <div className={`maintenance-card ${offline ? "offline" : "maintenance"} ${checking ? "pulse" : ""}`} data-testid="maintenance-card">
      <img src={offline ? "/status-broken.svg" : "/loader-gelee.svg"} alt="" width={96} height={96} />
      <h1>{t(offline ? "maintenance.offlineTitle" : "maintenance.title")}</h1>
      {text.split(/\n\s*\n/).map((p, i) => (
        <p key={i}>{p}</p>
      ))}
      <div className="actions">
        <QuitButton />
        <button type="button" onClick={() => openExternal(LINKS.discordInvite).catch(() => {})}>
          {t("maintenance.discordCta")}
        </button>
      </div>
      {checking && <p className="checking">{t("maintenance.checking")}</p>}
    </div>
  );
}
