// The account tab of the settings: profile, recent connections, sign-out.
import { useCallback, useEffect, useState } from "react";
import { listSessions, revokeSession } from "../auth/authClient";
import { formattingLocale, useT } from "../i18n";
import { getToken } from "../service/http";
import { DialogShell, DialogTitle } from "./DialogShell";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";

export interface SessionRecord {
  id: string;
  token: string;
  userAgent?: string | null;
  city?: string | null;
  country?: string | null;
  ipAddress?: string | null;
  createdAt: string;
  updatedAt: string;
}

export function initials(name?: string, email?: string): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length) return words.slice(0, 2).map((w) => w[0]!.toUpperCase()).join("");
  if (email) return email[0]!.toUpperCase();
  return "?";
}

export function deviceLabel(ua: string | null | undefined, unknown: string, browserWord: string): string {
  if (!ua) return unknown;
  const system = /Mac OS X|Macintosh/.test(ua) && !/iPhone|iPad/.test(ua) ? "macOS" : /Windows/.test(ua) ? "Windows" : /Android/.test(ua) ? "Android" : /iPhone|iPad|iOS/.test(ua) ? "iOS" : /Linux/.test(ua) ? "Linux" : null;
  if (/Pellmora|WebKitGTK|Edg\/.*WebView/.test(ua)) return `Pellmora Desktop (${system ?? "?"})`;
  const browser = /Edg\//.test(ua) ? "Edge" : /Chrome\//.test(ua) ? "Chrome" : /Firefox\//.test(ua) ? "Firefox" : /Safari\//.test(ua) ? "Safari" : browserWord;
  return system ? `${browser} (${system})` : browser;
}

export function orderSessions(list: SessionRecord[], held: string | null): SessionRecord[] {
  return [...list]
    .sort((a, b) => (a.token === held ? -1 : b.token === held ? 1 : Date.parse(b.updatedAt) - Date.parse(a.updatedAt)))
    .slice(0, 50);
}

export function AccountTab({ onLogout }: { onLogout: () => void }) {
  const t = useT();
  const user = useAccountStore((s) => s.user);
  const locale = useAppStore((s) => s.locale);
  const [sessions, setSessions] = useState<SessionRecord[] | null | "failed">(null);
  const [page, setPage] = useState(0);
  const [confirming, setConfirming] = useState<string | null>(null);
  const load = useCallback(() => {
    setSessions(null);
    listSessions().then(
      (list) => setSessions(orderSessions((Array.isArray(list) ? list : []) as SessionRecord[], getToken())),
      (err: unknown) => {
        console.warn("Failed to list sessions:", err);
        setSessions("failed");
      },
    );
  }, []);
  useEffect(load, [load, user?.id]);
  const date = (iso: string) => new Intl.DateTimeFormat(formattingLocale(locale), { day: "numeric", month: "short", year: "numeric" }).format(new Date(iso));
  const provider = user?.image?.includes("discord") ? "Discord" : user?.image?.includes("google") ? "Google" : null;
  const pages = Array.isArray(sessions) ? Math.max(1, Math.ceil(sessions.length / 5)) : 1;
  return (
    <section className="account-tab" data-testid="account-tab">
      <div className="profile">
        {user?.image?.startsWith("https://") ? <img src={user.image} alt="" width={48} height={48} /> : <span className="avatar">{initials(user?.name, user?.email)}</span>}
        <div>
          <div className="name">{user?.name ?? t("common.user")}</div>
          <div className="email">{user?.email}</div>
          <div className="role">{t(user?.role === "admin" ? "settings.account.role_admin" : "settings.account.role_user")}</div>
          {provider && <span className="badge">{t("settings.account.connectedVia", { provider })}</span>}
        </div>
      </div>
      <h3>{t("settings.account.activeSessions")}</h3>
      {sessions === null && <div className="skeleton" />}
      {sessions === "failed" && (
        <p>
          {t("settings.account.sessionsLoadFailed")}{" "}
          <button type="button" onClick={load}>
            {t("settings.account.retry")}
          </button>
        </p>
      )}
      {Array.isArray(sessions) && sessions.length === 0 && <p>{t("settings.account.noActiveSessions")}</p>}
      {Array.isArray(sessions) && sessions.length > 0 && (
        <>
          <table>
            <thead>
              <tr>
                <th>{t("settings.account.colDevice")}</th>
                <th>{t("settings.account.colLocation")}</th>
                <th>{t("settings.account.colCreated")}</th>
                <th>{t("settings.account.colUpdated")}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {sessions.slice(page * 5, page * 5 + 5).map((s) => (
                <tr key={s.id}>
                  <td>{deviceLabel(s.userAgent, t("settings.account.unknownDevice"), t("settings.account.browser"))}</td>
                  <td>{[s.city, s.country].filter(Boolean).join(", ") + (s.ipAddress ? (s.city || s.country ? " · " : "") + s.ipAddress : "") || t("settings.account.unknownAddress")}</td>
                  <td>{date(s.createdAt)}</td>
                  <td>{date(s.updatedAt)}</td>
                  <td>
                    {s.token === getToken() ? (
                      <span className="badge">{t("settings.account.current")}</span>
                    ) : (
                      confirming === s.id ? (
                        <DialogShell testId="revoke-dialog" tone="red" alert onCancel={() => setConfirming(null)}>
                          <DialogTitle>{t("settings.account.endSessionTitle")}</DialogTitle>
                          <p>{t("settings.account.endSessionDesc")}</p>
                          <div className="actions">
                          <button type="button" autoFocus onClick={() => setConfirming(null)}>
                            {t("common.cancel")}
                          </button>
                          <button
                            type="button"
                            className="destructive"
                            onClick={() =>
                              revokeSession(s.token).then(
                                () => {
                                  const rest = sessions.filter((x) => x !== s);
                                  setSessions(rest);
                                  setConfirming(null);
                                  setPage((p) => Math.min(p, Math.max(0, Math.ceil(rest.length / 5) - 1)));
                                },
                                (err: unknown) => console.warn("Failed to revoke session:", err),
                              )
                            }
                          >
                            {t("settings.account.endSession")}
                          </button>
                          </div>
                        </DialogShell>
                      ) : (
                        <button type="button" onClick={() => setConfirming(s.id)}>
                          {t("settings.account.notMe")}
                        </button>
                      )
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {pages > 1 && (
            <div className="pager">
              <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>
                {t("settings.account.previous")}
              </button>
              {t("settings.account.pageOf", { page: page + 1, total: pages })}
              <button type="button" disabled={page >= pages - 1} onClick={() => setPage(page + 1)}>
                {t("settings.account.next")}
              </button>
            </div>
          )}
        </>
      )}
      <h3>{t("settings.account.logout")}</h3>
      <p>{t("settings.account.logoutDesc")}</p>
      <p>{t("settings.account.logoutMessage")}</p>
      <button type="button" data-testid="account-logout" onClick={onLogout}>
        {t("settings.account.logoutButton")}
      </button>
    </section>
  );
}
