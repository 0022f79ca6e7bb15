// Entering the application after a sign-in or a restored session.
import { startAccountSession } from "../auth/session";
import { useAccountStore, type User } from "../stores/account";
import { useAppStore } from "../stores/app";
import { sleep, withLimit } from "./gauge";

export const enterTimings = { profileMs: 15_000, settleMs: 400 };

export async function enterAfterSignIn(user: User, onStep?: (step: string) => void): Promise<void> {
  useAccountStore.getState().setUser(user);
  const outcome = await withLimit(
    startAccountSession(user, { onStep }).then(
      () => "done" as const,
      () => "failed" as const,
    ),
    enterTimings.profileMs,
  );
  if (outcome === "timeout") console.info("[startup] profil trop lent — entrée dans l'application, chargement poursuivi en arrière-plan");
  if (outcome === "failed") console.info("[startup] profil en échec — entrée dans l'application SANS rattrapage automatique");
  await sleep(enterTimings.settleMs);
  useAppStore.getState().setScreen("map");
}
