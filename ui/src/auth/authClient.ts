// Sign-in: the session restore, the browser sign-in through the shell's loopback server, the
// common end of both ways in, and sign-out.
import { backendApi } from "../api/backend";
import { oauth, openExternal } from "../api/plugins";
import { withLimit } from "../boot/gauge";
import { SERVICE } from "../config";
import { i18n } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { toUser, type User } from "../stores/account";
import { authRequest, getToken, isTransient, setToken } from "../service/http";
import { buildSuccessPage } from "./successPage";
import { resetAccountState, stopAccountServices } from "./services";

export interface SessionAnswer {
  session?: { token?: string };
  user?: { id: string; email?: string; name?: string; image?: string; role?: string };
}
export type RestoreResult = { kind: "session"; user: User } | { kind: "no-session" } | { kind: "unreachable" };

export const authTimings = { attemptMs: 120_000, sessionMs: 15_000, returnDelayMs: 3_000 };

export async function restoreSession(signal?: AbortSignal): Promise<RestoreResult> {
  let stored: unknown;
  try {
    stored = await backendApi.getAuthToken();
  } catch {
    setToken(null);
    await resetAccountState();
    return { kind: "no-session" };
  }
  if (typeof stored !== "string" || !stored) return { kind: "no-session" };
  setToken(stored);
  let answer: SessionAnswer | null;
  try {
    answer = await authRequest<SessionAnswer>("/get-session", { signal });
  } catch (err) {
    if (isTransient(err)) return { kind: "unreachable" };
    answer = null;
  }
  if (!answer?.session?.token || !answer.user) {
    setToken(null);
    await backendApi.deleteAuthToken().catch(() => {});
    await resetAccountState();
    return { kind: "no-session" };
  }
  setToken(answer.session.token);
  return { kind: "session", user: toUser(answer.user) };
}

export async function getSession(signal?: AbortSignal): Promise<SessionAnswer | null> {
  try {
    const answer = await authRequest<SessionAnswer>("/get-session", { signal });
    if (answer?.session?.token) {
      setToken(answer.session.token);
      return answer;
    }
    setToken(null);
    return null;
  } catch (err) {
    if (!isTransient(err)) setToken(null);
    return null;
  }
}

export interface SignInCallbacks {
  onJetonRecu?: () => void;
  onStep?: (step: string) => void;
}

/**
 * The common end of both ways in. The token is stored only once the service answered a session
 * for it; on failure the stored token is deleted (a rotation may have stored one) and the holder emptied.
 */
export async function signInWithToken(token: string, callbacks: SignInCallbacks = {}): Promise<User> {
  setToken(token);
  callbacks.onJetonRecu?.();
  const controller = new AbortController();
  const answer = await withLimit(getSession(controller.signal), authTimings.sessionMs, () => controller.abort());
  if (answer === "timeout" || !answer || !answer.user) {
    setToken(null);
    await backendApi.deleteAuthToken().catch(() => {});
    throw new Error("session_failed");
  }
  await backendApi.storeAuthToken(getToken()).catch((err: unknown) => console.warn("Failed to persist auth token:", err));
  callbacks.onStep?.("session");
  return toUser(answer.user);
}

// The current browser attempt (at most one).
let attempt: { port: number | null; cancel: () => void } | null = null;

export function cancelBrowserSignIn(): void {
  attempt?.cancel();
}

function randomState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

function fragmentParams(url: string): URLSearchParams {
  const hash = url.indexOf("#");
  return new URLSearchParams(hash < 0 ? "" : url.slice(hash + 1));
}

export async function signInWithProvider(provider: "google" | "discord", callbacks: SignInCallbacks = {}): Promise<User> {
  if (attempt?.port !== null && attempt?.port !== undefined) await oauth.cancel(attempt.port).catch(() => {});
  attempt?.cancel();
  let cancelled = false;
  let cancelWait: (() => void) | null = null;
  const mine = {
    port: null as number | null,
    cancel: () => {
      cancelled = true;
      cancelWait?.();
    },
  };
  attempt = mine;
  try {
    const page = buildSuccessPage(i18n().language);
    if (cancelled) throw new Error("cancelled");
    const port = await oauth.start(page);
    mine.port = port;
    if (cancelled) {
      await oauth.cancel(port).catch(() => {});
      throw new Error("cancelled");
    }
    const state = randomState();
    const params = new URLSearchParams({ provider, port: String(port), etat: state });
    await openExternal(`${SERVICE.baseUrl}/auth/desktop-signin?${params.toString()}`);

    const token = await new Promise<string>((resolve, reject) => {
      let stop: (() => void) | null = null;
      let done = false;
      const finish = (fn: () => void) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        stop?.();
        oauth.cancel(port).catch(() => {});
        fn();
      };
      const timer = setTimeout(() => finish(() => reject(new Error("timeout"))), authTimings.attemptMs);
      cancelWait = () => finish(() => reject(new Error("cancelled")));
      oauth
        .onUrl((url) => {
          if (done) return;
          const p = fragmentParams(url);
          const etat = p.get("etat");
          // Only a return that carries this attempt's state counts. Anything else may come from
          // another user of this machine (the listener's page is readable by all): it is ignored
          // and the attempt keeps waiting on the same listener. Ending the attempt here would
          // free the port, and whoever binds it next would receive the browser's real return.
          if (etat !== state) {
            if (!etat && (p.has("token") || p.has("error"))) {
              console.warn("⚠️ Retour OAuth rejeté : un jeton sans état (API en retard ?)");
            } else {
              console.warn("⚠️ Retour OAuth ignoré : ne porte pas l'état de cette tentative, réarmement (etat_invalide)");
            }
            // Re-armed on the socket it already holds: the port is never free meanwhile.
            oauth
              .start(page, [port])
              .then(
              () => {
                if (done) oauth.cancel(port).catch(() => {});
              },
              (err: unknown) => {
                console.warn("⚠️ Réarmement du serveur OAuth impossible, tentative arrêtée :", String(err));
                finish(() => reject(new Error("etat_invalide")));
              },
            );
            return;
          }
          const error = p.get("error");
          if (error) return finish(() => reject(new Error(error)));
          const tok = p.get("token");
          if (!tok) return finish(() => reject(new Error("no_token")));
          backendApi.revenirAuPremierPlan(authTimings.returnDelayMs).catch(() => {});
          finish(() => resolve(tok));
        })
        .then(
          (unlisten) => {
            stop = unlisten;
            if (done) unlisten();
          },
          (err: unknown) => finish(() => reject(err instanceof Error ? err : new Error(String(err)))),
        );
    });
    let user: User;
    try {
      user = await signInWithToken(token, callbacks);
    } catch (err) {
      throw new Error((err as Error).message || "session_failed");
    }
    emitJournalEvent("signedIn", { provider: provider === "discord" ? "Discord" : "Google" });
    return user;
  } finally {
    if (attempt === mine) attempt = null;
  }
}

/** Sign-out: the service is told, and everything tied to the account is reset whatever it answers. */
export async function signOut(): Promise<void> {
  let failure: unknown;
  try {
    await authRequest("/sign-out", { method: "POST" });
  } catch (err) {
    failure = err;
  }
  emitJournalEvent("signedOut");
  setToken(null);
  await backendApi.deleteAuthToken().catch(() => {});
  await resetAccountState();
  stopAccountServices();
  if (failure) throw failure;
}

export const listSessions = () => authRequest<unknown[]>("/list-sessions");
export const revokeSession = (token: string) => authRequest("/revoke-session", { method: "POST", body: JSON.stringify({ token }) });
