// The welcome screen: browser sign-in with Google or Discord, or a QR code scanned by a phone.
import { QRCodeSVG } from "qrcode.react";
import { useEffect, useRef, useState } from "react";
import { cancelBrowserSignIn, signInWithProvider, signInWithToken } from "../auth/authClient";
import { enterAfterSignIn } from "../boot/enter";
import { SERVICE } from "../config";
import { useT } from "../i18n";
import type { User } from "../stores/account";

type QrRecord = { sessionId: string; pollSecret: string; verifyUrl: string; expiresAt: string };
const live = (r: QrRecord) => !!r.expiresAt && Date.parse(r.expiresAt) > Date.now();

export const qrTimings = { refreshMs: 240_000, pollMs: 3_000 };

function errorKey(message: string): string | null {
  if (message === "cancelled") return null;
  if (message === "timeout") return "welcome.oauthTimeout";
  if (message === "access_denied") return "welcome.oauthRefused";
  return "welcome.oauthError";
}

export function WelcomeScreen({ online }: { online: boolean }) {
  const t = useT();
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [entering, setEntering] = useState<{ step: "token" | "profile" } | null>(null);
  const [qr, setQr] = useState<QrRecord[] | null>(null);
  const stopQr = useRef(false);

  const enter = async (user: User) => {
    await enterAfterSignIn(user, (step) => step === "profile" && setEntering({ step: "profile" }));
  };
  const onToken = () => {
    stopQr.current = true;
    setEntering({ step: "token" });
  };

  const signIn = (provider: "google" | "discord") => {
    setError(null);
    setPending(true);
    signInWithProvider(provider, { onJetonRecu: onToken })
      .then(enter)
      .catch((err: unknown) => {
        const key = errorKey((err as Error).message);
        setError(key);
        setEntering(null);
        stopQr.current = false;
      })
      .finally(() => setPending(false));
  };

  // QR login while no sign-in is under way and the service is online
  useEffect(() => {
    if (!online || pending) return;
    stopQr.current = false;
    let cancelled = false;
    const init = async () => {
      try {
        const r = await fetch(`${SERVICE.baseUrl}/auth/qr/init`, { method: "POST" });
        if (!r.ok) throw new Error(`QR init failed: ${r.status}`);
        const rec = (await r.json()) as QrRecord;
        if (!cancelled) setQr((list) => [...(list ?? []).filter(live), rec]);
      } catch (err) {
        console.warn(String(err));
      }
    };
    void init();
    const refresh = setInterval(init, qrTimings.refreshMs);
    return () => {
      cancelled = true;
      clearInterval(refresh);
    };
  }, [online, pending]);

  useEffect(() => {
    if (!online || pending || !qr) return;
    let busy = false;
    const poll = setInterval(async () => {
      if (busy || stopQr.current) return;
      busy = true;
      try {
        for (const rec of qr.filter(live)) {
          const r = await fetch(`${SERVICE.baseUrl}/auth/qr/poll/${encodeURIComponent(rec.sessionId)}?secret=${encodeURIComponent(rec.pollSecret)}`);
          if (!r.ok && r.status !== 410) continue;
          const body = (await r.json().catch(() => ({}))) as { status?: string; token?: string };
          if (body.status === "approved" && body.token && !stopQr.current) {
            stopQr.current = true;
            cancelBrowserSignIn();
            try {
              await enter(await signInWithToken(body.token, { onJetonRecu: onToken }));
            } catch {
              setError("welcome.oauthError");
              setEntering(null);
              stopQr.current = false;
              setQr((list) => (list ?? []).filter((x) => x !== rec));
            }
            return;
          }
        }
      } finally {
        busy = false;
      }
    }, qrTimings.pollMs);
    return () => clearInterval(poll);
  }, [online, pending, qr]);

  const shown = qr?.filter(live).at(-1);
  return (
    <div className="welcome-card" data-testid="welcome-screen">
      <h1>{t("welcome.title")}</h1>
      <p className="subtitle">{t("welcome.subtitle")}</p>
      <div className="columns">
        <div className="providers">
          {pending ? (
            <div className="pending" data-testid="oauth-pending">
              <span className="spinner" />
              <p>{t("welcome.oauthPending")}</p>
              <button type="button" onClick={cancelBrowserSignIn}>
                {t("common.cancel")}
              </button>
            </div>
          ) : (
            <>
              <button type="button" data-testid="signin-google" onClick={() => signIn("google")}>
                {t("welcome.google")}
              </button>
              <button type="button" data-testid="signin-discord" onClick={() => signIn("discord")}>
                {t("welcome.discord")}
              </button>
            </>
          )}
          {error && (
            <p className="error" role="alert" data-testid="signin-error">
              {t(error)}
            </p>
          )}
        </div>
        <div className="or">{t("welcome.or")}</div>
        <div className="qr" data-testid="qr-box">
          <h2>{t("welcome.qrTitle")}</h2>
          {qr === null ? (
            <div className="skeleton" />
          ) : shown ? (
            <QRCodeSVG value={shown.verifyUrl} size={172} level="M" bgColor="#ffffff" fgColor="#000000" data-testid="qr-code" role="img" aria-label={t("welcome.qrAlt")} title={t("welcome.qrAlt")} />
          ) : (
            <p>{t("welcome.qrExpired")}</p>
          )}
          <p className="hint">{t("welcome.qrHint")}</p>
        </div>
      </div>
      {entering && <EnteringOverlay step={entering.step} />}
    </div>
  );
}

function EnteringOverlay({ step }: { step: "token" | "profile" }) {
  const t = useT();
  return (
    <div className="boot-overlay" data-testid="signin-overlay">
      <div className="status">{step === "token" ? t("welcome.oauthSuccess") : t("app.loadingProfile")}</div>
    </div>
  );
}
