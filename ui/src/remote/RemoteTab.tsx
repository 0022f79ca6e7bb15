// The "Contrôle à distance" settings tab: why remote control is suspended, the switch and the
// link's status, the paired devices with their removal, the pairing dialog and the usage limits.
import { useCallback, useEffect, useRef, useState } from "react";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { PairingDialog, countryName } from "./PairingDialog";
import { deviceIcon, labelKey, pairingApi, type PairedDevice } from "./pairing";
import { isRemoteOn, LIMIT_KEYS, useRemoteLimits, useRemoteStore, type Blocker } from "./store";

export const tabTimings = { devicesMs: 10_000 };

const GROUPS: Record<"permissions" | "recommended" | "update", (b: Blocker) => boolean> = {
  permissions: (b) => b === "screenRecording" || b === "accessibility" || b === "networkCapture",
  recommended: (b) => b === "recommended",
  update: (b) => b === "update",
};

/** "{{date}} à {{time}}": day, short month and year; the time as 14h05 in French. */
export function dateAtTime(text: string | null, locale: string, t: (k: string, v?: Record<string, unknown>) => string): string | null {
  if (!text) return null;
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return null;
  const date = new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", year: "numeric" }).format(d);
  const time = locale === "fr" ? `${String(d.getHours()).padStart(2, "0")}h${String(d.getMinutes()).padStart(2, "0")}` : new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(d);
  return t("common.dateAtTime", { date, time });
}

export function RemoteTab({ openTab }: { openTab?: (tab: string) => void }) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const { loaded, status, blockers, pairingsVersion } = useRemoteStore();
  const on = useRemoteStore(isRemoteOn);
  const limits = useRemoteLimits((s) => s.limits);
  const [devices, setDevices] = useState<PairedDevice[] | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [pairing, setPairing] = useState(false);
  const [removing, setRemoving] = useState<PairedDevice | null>(null);
  const [removingNow, setRemovingNow] = useState(false);
  const seq = useRef(0);
  const applied = useRef(0);

  const reload = useCallback(async (): Promise<PairedDevice[] | null> => {
    const mine = ++seq.current;
    try {
      const list = await pairingApi.devices();
      if (mine < applied.current) return null;
      applied.current = mine;
      setDevices(list);
      setLoadFailed(false);
      return list;
    } catch (err) {
      console.warn("[Remote] liste des téléphones impossible", err);
      if (mine >= applied.current) setLoadFailed(true);
      return null;
    }
  }, []);

  useEffect(() => {
    if (!loaded) void useRemoteStore.getState().load();
  }, [loaded]);
  useEffect(() => {
    void reload();
  }, [reload, pairingsVersion]);
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => void reload(), tabTimings.devicesMs);
    return () => clearInterval(timer);
  }, [on, reload]);

  const toggle = (value: boolean) =>
    void useRemoteStore
      .getState()
      .setEnabled(value)
      .catch((err: unknown) => console.warn("[Remote] réglage non enregistré", err));

  const groups = blockers ? (Object.keys(GROUPS) as (keyof typeof GROUPS)[]).filter((g) => blockers.some(GROUPS[g])) : [];
  const location = (d: PairedDevice) => [d.city, d.country ? countryName(d.country, locale) : null].filter(Boolean).join(", ") || "—";
  const shownName = (label: string) => {
    const key = labelKey(label);
    return key ? t(key) : label;
  };

  return (
    <section className="settings-tab remote-tab" data-testid="remote-tab" aria-labelledby="remote-computer-title">
      {groups.length > 0 && (
        <div className="notice warning" role="status" data-testid="remote-unavailable">
          <strong>{t("settings.remote.unavailable.title")}</strong>
          {groups.map((g) => (
            <p key={g}>
              {t(`settings.remote.unavailable.${g}`)}
              {g === "permissions" && (
                <button type="button" onClick={() => openTab?.("permissions")}>
                  {t("settings.remote.unavailable.permissionsAction")}
                </button>
              )}
              {g === "recommended" && (
                <button type="button" onClick={() => openTab?.("general")}>
                  {t("settings.general.recommendedConfig.title")}
                </button>
              )}
            </p>
          ))}
        </div>
      )}

      <h3 id="remote-computer-title">
        {t("settings.remote.computer.title")} <span className="badge">BETA</span>
      </h3>
      <p>{t("settings.remote.computer.desc")}</p>
      <label className="switch-row">
        <input
          type="checkbox"
          role="switch"
          data-testid="switch-remote-enabled"
          checked={on}
          disabled={!loaded || groups.length > 0}
          onChange={(e) => toggle(e.target.checked)}
          aria-describedby="remote-enable-desc"
        />
        <span>{t("settings.remote.enable.label")}</span>
        <small id="remote-enable-desc">{t("settings.remote.enable.desc")}</small>
      </label>
      {on && status !== "disabled" && (
        <p className={status === "online" ? "status positive" : "status"} data-testid="remote-status" data-status={status} title={t(`settings.remote.status.${status}`)}>
          {status === "connecting" && <span className="spinner" aria-hidden="true" />}
          {t(`settings.remote.statusShort.${status}`)}
        </p>
      )}

      <h3>{t("settings.remote.phones.title")}</h3>
      <p>{t("settings.remote.phones.desc")}</p>
      <button type="button" data-testid="remote-pair" disabled={!on} onClick={() => setPairing(true)}>
        {t("settings.remote.phones.pair")}
      </button>
      <table data-testid="remote-devices">
        <thead>
          <tr>
            <th scope="col">{t("settings.remote.phones.name")}</th>
            <th scope="col">{t("settings.account.location")}</th>
            <th scope="col">{t("settings.remote.phones.pairedAt")}</th>
            <th scope="col">{t("settings.remote.phones.lastUsed")}</th>
            <th scope="col">{t("settings.remote.phones.status")}</th>
            <th scope="col">
              <span className="sr-only">{t("settings.remote.phones.remove")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {devices === null && !loadFailed && (
            <tr>
              <td colSpan={6}>
                <span className="spinner" aria-hidden="true" />
              </td>
            </tr>
          )}
          {loadFailed && devices === null && (
            <tr>
              <td colSpan={6}>{t("settings.remote.phones.loadFailed")}</td>
            </tr>
          )}
          {devices?.length === 0 && (
            <tr>
              <td colSpan={6}>{t("settings.remote.phones.empty")}</td>
            </tr>
          )}
          {devices?.map((d) => (
            <tr key={d.id} data-testid="remote-device" data-device-id={d.id}>
              <td>
                <span className={`device-icon ${deviceIcon(d.label)}`} aria-hidden="true" /> {d.label}
              </td>
              <td>{location(d)}</td>
              <td>{dateAtTime(d.createdAt, locale, t) ?? "—"}</td>
              <td>{dateAtTime(d.lastUsedAt, locale, t) ?? t("settings.remote.phones.never")}</td>
              <td>
                {on && (
                  <span
                    className={d.online ? "dot online" : "dot"}
                    data-testid="remote-device-online"
                    data-online={d.online}
                    title={`${t(d.online ? "settings.remote.phones.online" : "settings.remote.phones.offline")} — ${t(d.online ? "settings.remote.phones.onlineDesc" : "settings.remote.phones.offlineDesc")}`}
                  >
                    {t(d.online ? "settings.remote.phones.online" : "settings.remote.phones.offline")}
                  </span>
                )}
              </td>
              <td>
                <button type="button" onClick={() => setRemoving(d)}>
                  {t("settings.remote.phones.remove")}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>

      <h3>{t("settings.remote.phone.title")}</h3>
      <p>{t("settings.remote.phone.desc")}</p>
      {(["session", "tracking"] as const).map((group) => (
        <fieldset key={group}>
          <legend>{t(`settings.remote.limits.groups.${group}`)}</legend>
          {LIMIT_KEYS.filter((k) => (group === "tracking") === (k === "gains")).map((key) => (
            <label key={key} className="switch-row">
              <input
                type="checkbox"
                role="switch"
                data-testid={`switch-remote-limit-${key}`}
                checked={on && limits[key]}
                disabled={!on}
                onChange={(e) => useRemoteLimits.getState().setLimit(key, e.target.checked)}
              />
              <span>{t(`settings.remote.limits.${key}.label`)}</span>
              <small>{t(`settings.remote.limits.${key}.desc`)}</small>
            </label>
          ))}
        </fieldset>
      ))}

      {pairing && <PairingDialog listed={devices} reloadDevices={reload} onClose={() => setPairing(false)} />}
      {removing && (
        <DialogShell testId="remote-remove-dialog" tone="red" alert onCancel={() => setRemoving(null)}>
          <DialogTitle>{t("settings.remote.phones.removeTitle")}</DialogTitle>
          <DialogDescription>{t("settings.remote.phones.removeDesc")}</DialogDescription>
          <dl className="facts">
            <dt>{t("settings.remote.phones.name")}</dt>
            <dd>{shownName(removing.label)}</dd>
            <dt>{t("settings.account.location")}</dt>
            <dd>{location(removing)}</dd>
            <dt>{t("settings.remote.phones.pairedAt")}</dt>
            <dd>{dateAtTime(removing.createdAt, locale, t) ?? "—"}</dd>
          </dl>
          <div className="actions">
            <button type="button" onClick={() => setRemoving(null)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="danger"
              data-testid="remote-remove-confirm"
              disabled={removingNow}
              onClick={async () => {
                setRemovingNow(true);
                await pairingApi.remove(removing.id).catch((err: unknown) => console.warn("[Remote] retrait impossible", err));
                await reload();
                setRemovingNow(false);
                setRemoving(null);
              }}
            >
              {t("settings.remote.phones.remove")}
            </button>
          </div>
        </DialogShell>
      )}
    </section>
  );
}

export default RemoteTab;
