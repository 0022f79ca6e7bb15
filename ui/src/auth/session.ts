// The account session: what starts after every sign-in or restore, and the full sign-out.
import { backendApi } from "../api/backend";
import { listen, safeUnlisten, type UnlistenFn } from "../shell";
import { isCurrentAccount, useAccountStore, type User } from "../stores/account";
import { useAppStore } from "../stores/app";
import { applyAccountLocale } from "../i18n/locale";
import { startStatusPolling, stopStatusPolling } from "../maintenance/status";
import { verifyCached } from "../maintenance/update";
import { apiRequest, authRequest } from "../service/http";
import { signOut } from "./authClient";
import { migrateLegacyDirectionKeys } from "./directionKeys";
import { notifySettingsChanged } from "../settings/entitySettings";
import { flushAllSettingsWrites } from "../settings/lifecycle";
import { cloudGate, flushAllCloudSyncs } from "./cloudGate";
import { readFeatureSwitches } from "./featureSwitches";
import { registerAccountService, startAccountServices } from "./services";
import { acceptServiceChoices, loadLocalChoices } from "../settingsScreen/notificationChoices";

registerAccountService({ name: "cloudCopiesGate", reset: () => cloudGate.reset() });

type Profile = { user?: { name?: string; image?: string }; profile?: { role?: string; featureSwitches?: unknown; notificationChoices?: unknown } };

let focusListener: (() => void) | null = null;
let returnListener: Promise<UnlistenFn> | null = null;
const returnCallbacks = new Set<() => void>();

/** Screens register what to do when the window comes back to the front. */
export function onReturnToApp(cb: () => void): () => void {
  returnCallbacks.add(cb);
  return () => void returnCallbacks.delete(cb);
}

/** Which sign-in providers the account has (Discord linked, another one to keep when unlinking). */
export async function readLinkedAccounts(): Promise<void> {
  try {
    const list = await authRequest<unknown>("/list-accounts");
    const entries = Array.isArray(list) ? (list as { providerId?: string }[]) : [];
    useAccountStore.getState().setDiscordLinked(
      entries.some((e) => e.providerId === "discord"),
      entries.some((e) => e.providerId !== "discord"),
    );
  } catch {
    // ignored
  }
}

async function sha16(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("").slice(0, 16);
}

/** Hooks of the crash-reporting client (the account and the device, hashed). */
export const sessionHooks = { setCrashUser: (_user: string | null, _device: string | null): void => {} };

export async function startAccountSession(user: User, options: { signal?: AbortSignal; onStep?: (step: string) => void } = {}): Promise<void> {
  const id = user.id;
  const still = (step: string) => {
    if (isCurrentAccount(id)) return true;
    console.info(`[auth] ${step} : le compte a changé pendant le chargement, suite abandonnée`);
    return false;
  };
  cloudGate.sessionBegan(id);
  await backendApi.setCurrentUser(id).catch(() => {});
  if (!still("set_current_user")) return;
  // the backend now reads this account's settings: whoever shows them reads again
  notifySettingsChanged();
  try {
    const device = (await backendApi.getDeviceId()) as string | null;
    sessionHooks.setCrashUser(await sha16(id), device ? await sha16(device) : null);
  } catch {
    // ignored
  }
  if (!still("device")) return;
  loadLocalChoices();
  const profile = apiRequest<Profile>("/me", { signal: options.signal }).catch(() => null);
  const linked = readLinkedAccounts();
  const answer = await profile;
  options.onStep?.("profile");
  if (!still("profile")) return;
  // each session start reads the account's switches again; an unreadable profile keeps the last ones
  if (answer) useAccountStore.getState().setFeatureSwitches(readFeatureSwitches(answer.profile?.featureSwitches));
  if (answer) acceptServiceChoices(answer.profile?.notificationChoices ?? {});
  if (answer?.profile) {
    const admin = answer.profile.role === "admin";
    if (admin || answer.user?.image || answer.user?.name) {
      const current = useAccountStore.getState().user!;
      useAccountStore.getState().setUser({ ...current, name: answer.user?.name ?? current.name, image: answer.user?.image ?? current.image, role: admin ? "admin" : "user" });
    }
  }
  const app = useAppStore.getState();
  startStatusPolling(
    (status) =>
      useAppStore.getState().triggerMaintenanceShutdown(status.status === "offline" ? "offline" : "maintenance", status.message, status.estimatedReturnAt, null, {
        reason: status.reason,
        gameVersion: status.gameVersion,
      }),
    (offer) => {
      useAppStore.getState().setUpdateAvailable({ version: offer.version, mandatory: offer.mandatory });
      void verifyCached(offer).then((v) => v === "available" && useAppStore.getState().setUpdateAvailable({ ...offer, confirmed: true }));
    },
    () => app.currentVersion ?? useAppStore.getState().currentVersion,
  );
  if (!focusListener) {
    focusListener = () => {
      if (useAccountStore.getState().isAuthenticated) void readLinkedAccounts();
    };
    window.addEventListener("focus", focusListener);
  }
  returnListener ??= listen("retour-application", () => returnCallbacks.forEach((cb) => cb())).catch((err: unknown) => {
    console.warn("⚠️ Écouteur retour-application non branché :", err);
    returnListener = null;
    return () => {};
  });
  await startAccountServices(id);
  if (!still("services")) return;
  void migrateLegacyDirectionKeys().catch((err: unknown) => console.warn("⚠️ Migration des touches de déplacement :", err));
  void applyAccountLocale().catch((err: unknown) => console.warn("⚠️ Langue du compte :", err));
  await linked;
}

/** Full sign-out (sidebar, account tab, a refused component session). */
export async function signOutEverywhere(): Promise<void> {
  if (focusListener) window.removeEventListener("focus", focusListener);
  focusListener = null;
  if (returnListener) {
    const pending = returnListener;
    returnListener = null;
    void pending.then((stop) => safeUnlisten(stop));
  }
  stopStatusPolling();
  // the account's pending settings are written into its own file before the copies leave
  await flushAllSettingsWrites().catch((err: unknown) => console.warn("⚠️ Réglages en attente à la déconnexion :", err));
  await flushAllCloudSyncs();
  await signOut().catch(() => {});
  useAppStore.getState().clearUpdateAvailable();
}
