// The proxy tab: whether the launcher and the game go through a proxy, the leak warnings, the
// user's dedicated addresses with their credentials, the setup guide and the questions.
import { useCallback, useEffect, useRef, useState } from "react";
import { openExternal } from "../api/plugins";
import { useBotStore } from "../bot/store";
import { formattingLocale, useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { matchingIp, readDedicatedIps, RefreshLimit, type DedicatedIp, type DedicatedIpState } from "./dedicatedIps";
import { gameView, readProxyRoutes, summaryOf, useProxyRouteStore, viewOf, type View } from "./proxyRoutes";
import { PROXY_LINKS, ProxyGuide } from "./ProxyGuide";

export const proxyTimings = { pollMs: 30_000, minSpinMs: 2_500 };
const limit = new RefreshLimit();

/** "à l'instant", minutes, hours or days since `at`. */
export function agoText(t: (k: string, o?: Record<string, unknown>) => string, at: number, now: number): string {
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return t("settings.proxy.ago.now");
  if (minutes < 60) return t("settings.proxy.ago.minutes", { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t("settings.proxy.ago.hours", { count: hours });
  return t("settings.proxy.ago.days", { count: Math.floor(hours / 24) });
}

/** Placeholder rows: every address being prepared, or the waiting ones when none is being replaced. */
export function pendingRows(state: DedicatedIpState | null | "failed"): number {
  if (!state || state === "failed" || state.status === "none") return 0;
  if (state.status === "pending") return state.quantity;
  return state.ips.some((ip) => ip.replacing) ? 0 : state.waiting;
}

function CopyButton({ value, label, testId }: { value: string; label: string; testId: string }) {
  const t = useT();
  // plain text only: the clipboard gets the value, nothing else
  return (
    <button type="button" className="copy" aria-label={label} title={label} data-testid={testId} onClick={() => void navigator.clipboard?.writeText(value).catch(() => undefined)}>
      {t("settings.proxy.copy.short")}
    </button>
  );
}

function StatusCard({ id, title, view }: { id: string; title: string; view: View }) {
  const t = useT();
  const hint = view === "off" ? "offHint" : view === "waiting" ? "waitingHint" : view === "unverifiable" ? "unverifiableHint" : null;
  return (
    <div className={`card proxy-card ${view}`} data-testid={`proxy-card-${id}`}>
      <b>{title}</b>
      <p data-testid={`proxy-view-${id}`}>
        {view === "on" && "✓ "}
        {t(`settings.proxy.status.${view}`)}
      </p>
      {hint && <p className="muted">{t(`settings.proxy.status.${hint}`)}</p>}
    </div>
  );
}

export function ProxyTab() {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const routes = useProxyRouteStore();
  const gameOffline = useBotStore((s) => s.gameStatus.state === "offline");
  const [state, setState] = useState<DedicatedIpState | null | "failed">(null);
  const [readAt, setReadAt] = useState<number | null>(null);
  const [syncFailed, setSyncFailed] = useState(false);
  const [spinning, setSpinning] = useState(false);
  const [limited, setLimited] = useState(false);
  const first = useRef(true);
  const read = useCallback(async () => {
    try {
      const next = await readDedicatedIps();
      setState(next);
      setReadAt(Date.now());
      setSyncFailed(false);
    } catch (err) {
      console.warn("⚠️ IP dédiées illisibles :", err instanceof Error ? err.message : "read failed");
      setSyncFailed(true);
      if (first.current) setState("failed");
    } finally {
      first.current = false;
    }
  }, []);
  useEffect(() => {
    void readProxyRoutes();
    void read();
  }, [read]);
  // while addresses are being prepared or replaced, the state is read again every 30 s
  const polling = state !== null && state !== "failed" && (state.status === "pending" || ((state.status === "active" || state.status === "down") && (state.waiting > 0 || state.ips.some((ip) => ip.replacing))));
  useEffect(() => {
    if (!polling) return;
    const timer = setInterval(() => void read(), proxyTimings.pollMs);
    return () => clearInterval(timer);
  }, [polling, read]);
  const refresh = () => {
    if (!limit.take(Date.now())) return setLimited(true);
    setLimited(false);
    setSpinning(true);
    const started = Date.now();
    void read().finally(() => setTimeout(() => setSpinning(false), Math.max(0, proxyTimings.minSpinMs - (Date.now() - started))));
  };

  const launcher = viewOf(routes.launcher);
  const game = gameView(routes.route, gameOffline);
  const summary = summaryOf(launcher, game);
  const date = (ms: number | null) => (ms === null ? "–" : new Intl.DateTimeFormat(formattingLocale(locale), { day: "numeric", month: "long", year: "numeric" }).format(new Date(ms)));
  const ips = state && state !== "failed" && (state.status === "active" || state.status === "down") ? state.ips : [];
  const incident = state && state !== "failed" && (state.status === "active" || state.status === "down") && state.incident;
  const down = state && state !== "failed" && state.status === "down";
  const gameIp = game === "on" ? matchingIp(ips, routes.endpoint) : null;
  const detected = (launcher === "on" && !ips.length) || (game === "on" && !gameIp);

  const row = (ip: DedicatedIp) => {
    const used = ip === gameIp ? [t("settings.proxy.usedBy.game")] : [];
    return (
      <tr key={ip.id} data-testid="proxy-row">
        <td>{ip.protocol === "http" ? "HTTP" : "SOCKS5"}</td>
        <td>
          <span data-testid="proxy-address">{`${ip.host}: ${ip.port}`}</span>
          <CopyButton value={`${ip.host}:${ip.port}`} label={t("settings.proxy.copy.address")} testId="proxy-copy-address" />
          {ip.replacing && ip.cutsAt !== null && <div className="muted">{t("settings.proxy.cutsAt", { date: date(ip.cutsAt) })}</div>}
        </td>
        <td>{ip.username && ip.password ? <CopyButton value={ip.username} label={t("settings.proxy.copy.username")} testId="proxy-copy-username" /> : "–"}</td>
        <td>
          {ip.username && ip.password ? (
            <>
              <span aria-hidden="true">••••••••</span>
              <CopyButton value={ip.password} label={t("settings.proxy.copy.password")} testId="proxy-copy-password" />
            </>
          ) : (
            "–"
          )}
        </td>
        <td>{date(ip.addedAt)}</td>
        <td>{used.join(", ") || "–"}</td>
        <td data-testid="proxy-row-status">
          {ip.status === "down" ? (
            <>
              {t("settings.proxy.row.down")}
              {ip.check && <div className="muted">{t("settings.proxy.row.lastCheck", { when: agoText(t, ip.check.at, Date.now()) })}</div>}
            </>
          ) : used.length ? (
            t("settings.proxy.row.inUse")
          ) : (
            t("settings.proxy.row.inactive")
          )}
        </td>
      </tr>
    );
  };
  const pending = pendingRows(state);

  return (
    <div className="settings-tab" data-testid="proxy-tab" data-summary={summary}>
      {(incident || down) && (
        <div className="config-alert red" role="alert" data-testid="proxy-alert">
          {incident && <b>{t("settings.proxy.incident.title")}</b>}
          <p>{incident ? t("settings.proxy.incident.text") : <b>{t("settings.proxy.down.text")}</b>}</p>
          <button type="button" onClick={() => void openExternal(PROXY_LINKS.support).catch(() => undefined)}>
            {t("settings.proxy.support")}
          </button>
        </div>
      )}
      <h2>{t("settings.proxy.title")}</h2>
      <p className="muted">{t("settings.proxy.description")}</p>
      <div className="proxy-cards">
        <StatusCard id="launcher" title={t("settings.proxy.launcher")} view={launcher} />
        <StatusCard id="game" title={t("settings.proxy.game")} view={game} />
      </div>
      {routes.launcherHadProxy && routes.launcher === "direct" && (
        <p className="config-alert amber" role="alert" data-testid="proxy-leak-launcher">
          {t("settings.proxy.leak.launcher")}
        </p>
      )}
      {!gameOffline && routes.hadProxy && routes.route === "direct" && (
        <p className="config-alert amber" role="alert" data-testid="proxy-leak-game">
          {t("settings.proxy.leak.game")}
        </p>
      )}
      <section className="settings-section" aria-labelledby="proxy-mine">
        <h3 id="proxy-mine">{t("settings.proxy.mine.title")}</h3>
        <p className="muted">{t("settings.proxy.mine.description")}</p>
        <div className="proxy-refresh">
          <button type="button" data-testid="proxy-refresh" aria-busy={spinning} disabled={spinning} onClick={refresh}>
            {spinning ? "…" : t("settings.proxy.refresh")}
          </button>
          <span className="muted" data-testid="proxy-synced">
            {syncFailed ? t("settings.proxy.syncFailed") : readAt !== null ? t("settings.proxy.synced", { ago: agoText(t, readAt, Date.now()) }) : ""}
          </span>
          {limited && (
            <span role="alert" data-testid="proxy-limit">
              {t("settings.proxy.limit")}
            </span>
          )}
        </div>
        {state === null && <div className="skeleton" aria-busy="true" data-testid="proxy-skeleton" />}
        {state === "failed" && (
          <div className="config-alert red" role="alert" data-testid="proxy-failed">
            <p>{t("settings.proxy.actionError.text")}</p>
            <button type="button" onClick={() => void read()}>
              {t("settings.proxy.retry")}
            </button>
          </div>
        )}
        {pending > 0 && (
          <p role="status" data-testid="proxy-pending">
            {t("settings.proxy.preparing", { count: pending })}
            <progress aria-label={t("settings.proxy.preparing", { count: pending })} />
          </p>
        )}
        {state !== null && state !== "failed" && (
          <table className="proxy-table" data-testid="proxy-table">
            <thead>
              <tr>
                {["protocol", "address", "username", "password", "added", "usedBy", "status"].map((c) => (
                  <th key={c} scope="col">
                    {t(`settings.proxy.cols.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {ips.map(row)}
              {Array.from({ length: pending }, (_, i) => (
                <tr key={`pending-${i}`} data-testid="proxy-row-pending">
                  <td>SOCKS5</td>
                  <td colSpan={5}>–</td>
                  <td>{t("settings.proxy.row.preparing")}</td>
                </tr>
              ))}
              {detected && (
                <tr data-testid="proxy-row-detected">
                  <td>{routes.protocol === "http" ? "HTTP" : "SOCKS5"}</td>
                  <td>{game === "on" && routes.endpoint ? `${routes.endpoint.host}: ${routes.endpoint.port}` : t("settings.proxy.row.hidden")}</td>
                  <td>–</td>
                  <td>–</td>
                  <td>–</td>
                  <td>{[launcher === "on" ? t("settings.proxy.usedBy.launcher") : null, game === "on" && !gameIp ? t("settings.proxy.usedBy.game") : null].filter(Boolean).join(", ")}</td>
                  <td>{t("settings.proxy.row.inUse")}</td>
                </tr>
              )}
              {!ips.length && !detected && !pending && (
                <tr>
                  <td colSpan={7} className="muted" data-testid="proxy-empty">
                    {t("settings.proxy.empty")}
                  </td>
                </tr>
              )}
            </tbody>
          </table>
        )}
      </section>
      <ProxyGuide />
      {!ips.length && launcher !== "on" && game !== "on" && (
        <section className="settings-section" aria-labelledby="proxy-questions" data-testid="proxy-questions">
          <h3 id="proxy-questions">{t("settings.proxy.understand.title")}</h3>
          {["why", "protect", "which", "cover", "accounts", "down"].map((item) => (
            <details key={item}>
              <summary>{t(`settings.proxy.understand.items.${item}.title`)}</summary>
              <p>{t(`settings.proxy.understand.items.${item}.text`)}</p>
            </details>
          ))}
        </section>
      )}
    </div>
  );
}
