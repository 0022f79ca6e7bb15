// Pairing a phone: a short-lived code shown as a QR code or as an address and a code, the
// phone's request to approve, and the dialog closes once the new device is listed.
import { QRCodeSVG } from "qrcode.react";
import { useEffect, useRef, useState } from "react";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { HttpError } from "../service/http";
import { useAppStore } from "../stores/app";
import { labelKey, pairingApi, pairingLink, typedAddress, type PairedDevice, type PairingCode, type PairRequest } from "./pairing";

export const pairingTimings = { clockMs: 1_000, pollMs: 3_000, approvedCloseMs: 20_000 };

/** The failure text of a code request. */
export function codeFailureKey(err: unknown): string {
  if (err instanceof HttpError && err.status === 409 && err.message === "too_many_pairings") return "settings.remote.pairing.tooMany";
  if (err instanceof HttpError && err.status === 404 && err.message === "unknown_device") return "settings.remote.pairing.unknownDevice";
  return "settings.remote.pairing.failed";
}

const clock = (ms: number) => {
  const s = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

export interface PairingDialogProps {
  /** The devices listed when the dialog opened (null: the list was not loaded yet). */
  listed: readonly PairedDevice[] | null;
  reloadDevices: () => Promise<readonly PairedDevice[] | null>;
  onClose: () => void;
}

export function PairingDialog({ listed, reloadDevices, onClose }: PairingDialogProps) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const [code, setCode] = useState<PairingCode | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [requests, setRequests] = useState<PairRequest[]>([]);
  const [approved, setApproved] = useState<PairRequest | null>(null);
  const [decisionFailed, setDecisionFailed] = useState(false);
  const [tab, setTab] = useState<"qr" | "code">("qr");
  const [now, setNow] = useState(Date.now());
  const known = useRef<Set<string> | null>(listed ? new Set(listed.map((d) => d.id)) : null);
  const codeSeq = useRef(0);
  const firstShown = useRef(new Map<string, number>());
  const closed = useRef(false);

  const close = () => {
    closed.current = true;
    codeSeq.current += 1;
    onClose();
  };

  const requestCode = () => {
    const seq = ++codeSeq.current;
    setFailure(null);
    pairingApi.requestCode().then(
      (c) => seq === codeSeq.current && setCode(c),
      (err: unknown) => {
        if (seq !== codeSeq.current) return;
        console.warn("[Remote] code d’association impossible", err);
        setFailure(codeFailureKey(err));
      },
    );
  };

  useEffect(() => {
    requestCode();
    const clockTimer = setInterval(() => setNow(Date.now()), pairingTimings.clockMs);
    const poll = async () => {
      const next = await pairingApi.requests().catch((err: unknown) => {
        console.warn("[Remote] demandes d’association illisibles", err);
        return null;
      });
      if (next && !closed.current) setRequests((before) => (before.map((r) => r.id).join() === next.map((r) => r.id).join() ? before : next));
      const devices = await reloadDevices();
      if (!devices || closed.current) return;
      if (!known.current) known.current = new Set(devices.map((d) => d.id));
      else if (devices.some((d) => !known.current!.has(d.id))) close();
    };
    const pollTimer = setInterval(() => void poll(), pairingTimings.pollMs);
    return () => {
      clearInterval(clockTimer);
      clearInterval(pollTimer);
      codeSeq.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pending = approved ?? requests.find((r) => r.expiresAt > now) ?? null;
  const expired = !!code && code.expiresAt <= now;

  // an expired code is renewed while nothing is pending and no failure is shown
  const pendingId = pending?.id ?? null;
  const lastPending = useRef<string | null>(null);
  useEffect(() => {
    if (expired && !pendingId && !failure) requestCode();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [expired, pendingId, failure]);
  useEffect(() => {
    if (lastPending.current && !pendingId && code && !expired) requestCode();
    lastPending.current = pendingId;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingId]);

  useEffect(() => {
    if (!approved) return;
    const timer = setTimeout(close, pairingTimings.approvedCloseMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [approved]);

  const decide = async (request: PairRequest, approve: boolean) => {
    setDecisionFailed(false);
    try {
      await pairingApi.decide(request.id, approve);
    } catch (err) {
      console.warn("[Remote] décision d’association impossible", err);
      setDecisionFailed(true);
      return;
    }
    if (approve) {
      setApproved(request);
      const devices = await reloadDevices();
      if (devices && known.current && devices.some((d) => !known.current!.has(d.id))) close();
    } else {
      setRequests((list) => list.filter((r) => r.id !== request.id));
      void pairingApi.requests().then((next) => !closed.current && setRequests(next), () => undefined);
    }
  };

  if (pending) {
    if (!firstShown.current.has(pending.id)) firstShown.current.set(pending.id, Math.max(1000, pending.expiresAt - now));
    const total = firstShown.current.get(pending.id)!;
    const left = Math.max(0, Math.ceil((pending.expiresAt - now) / 1000));
    const key = labelKey(pending.label);
    const location = [pending.city, pending.country ? countryName(pending.country, locale) : null].filter(Boolean).join(", ") || "—";
    return (
      <DialogShell testId="remote-approve-dialog" onCancel={close}>
        <DialogTitle>{t("settings.remote.pairing.approveTitle")}</DialogTitle>
        <DialogDescription>{t("settings.remote.pairing.approveDesc")}</DialogDescription>
        <dl className="facts">
          <dt>{t("settings.remote.phones.name")}</dt>
          <dd data-testid="remote-approve-device">{key ? t(key) : pending.label}</dd>
          <dt>{t("settings.account.location")}</dt>
          <dd>{location}</dd>
        </dl>
        {!approved && (
          <div className="gauge" role="progressbar" aria-valuemin={0} aria-valuemax={Math.ceil(total / 1000)} aria-valuenow={left} aria-label={t("settings.remote.pairing.requestExpiresIn", { seconds: left })}>
            {t("settings.remote.pairing.requestExpiresIn", { seconds: left })}
          </div>
        )}
        {decisionFailed && <p role="alert">{t("settings.remote.pairing.approveFailed")}</p>}
        <div className="actions">
          <button type="button" data-testid="remote-deny" disabled={!!approved} onClick={() => void decide(pending, false)}>
            {t("settings.remote.pairing.deny")}
          </button>
          <button type="button" data-testid="remote-approve" disabled={!!approved} onClick={() => void decide(pending, true)}>
            {t("settings.remote.pairing.approve")}
          </button>
        </div>
      </DialogShell>
    );
  }

  const origin = code?.appOrigin ?? null;
  return (
    <DialogShell testId="remote-pairing-dialog" onCancel={close}>
      <DialogTitle>{t("settings.remote.phones.pair")}</DialogTitle>
      <DialogDescription>{t("settings.remote.pairing.desc")}</DialogDescription>
      {failure && (
        <p role="alert" data-testid="remote-pairing-failure">
          {t(failure, { count: 3 })}
        </p>
      )}
      {code && !origin && <p data-testid="remote-pairing-unavailable">{t("settings.remote.pairing.unavailable")}</p>}
      {code && origin && (
        <>
          <div role="radiogroup" className="segmented">
            {(["qr", "code"] as const).map((k) => (
              <button key={k} type="button" role="radio" aria-checked={tab === k} data-testid={`remote-pairing-tab-${k}`} onClick={() => setTab(k)}>
                {t(`settings.remote.pairing.tabs.${k}`)}
              </button>
            ))}
          </div>
          {tab === "qr" ? (
            <figure data-testid="remote-pairing-qr" style={{ opacity: expired ? 0.3 : 1 }}>
              <QRCodeSVG value={pairingLink({ ...code, appOrigin: origin })} size={184} level="M" fgColor="#000000" bgColor="#ffffff" title={t("settings.remote.pairing.tabs.qr")} role="img" />
              <figcaption>{t("settings.remote.pairing.qrHint")}</figcaption>
            </figure>
          ) : (
            <ol>
              <li>
                {t("settings.remote.pairing.addressHint")} <strong data-testid="remote-pairing-address">{typedAddress(origin)}</strong>
              </li>
              <li>
                {t("settings.remote.pairing.codeHint")}{" "}
                <strong className="pairing-code" data-testid="remote-pairing-code" style={{ textDecoration: expired ? "line-through" : undefined }}>
                  {code.code}
                </strong>
              </li>
              <li>
                <button type="button" onClick={() => void navigator.clipboard?.writeText(typedAddress(origin)).catch(() => undefined)}>
                  {t("settings.remote.pairing.copyAddress")}
                </button>
                <button type="button" disabled={expired} onClick={() => void navigator.clipboard?.writeText(code.code).catch(() => undefined)}>
                  {t("settings.remote.pairing.copyCode")}
                </button>
              </li>
            </ol>
          )}
          <p data-testid="remote-pairing-expiry">{expired ? t("settings.remote.pairing.expired") : t("settings.remote.pairing.expiresIn", { time: clock(code.expiresAt - now) })}</p>
        </>
      )}
      <div className="actions">
        <button type="button" data-testid="remote-pairing-close" onClick={close}>
          {t("common.close")}
        </button>
        <button type="button" disabled={!origin} onClick={requestCode}>
          {t("settings.remote.pairing.regenerate")}
        </button>
      </div>
    </DialogShell>
  );
}

/** A country's name in the interface's language (the code itself when the system has none). */
export function countryName(code: string, language: string): string {
  try {
    return new Intl.DisplayNames([language], { type: "region" }).of(code) ?? code;
  } catch {
    return code;
  }
}
