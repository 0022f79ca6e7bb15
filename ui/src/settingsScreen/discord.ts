// The Discord presence texts handed to the backend, and the link and unlink of the user's
// Discord account with the maker's service.
import { openExternal } from "../api/plugins";
import { LINKS } from "../config";
import { apiRequest } from "../service/http";
import { useAccountStore } from "../stores/account";

/** A text of at most `limit` characters (code points): a longer one keeps limit − 1 and "…". */
export function cutText(s: string, limit: number): string {
  const points = [...s];
  return points.length > limit ? `${points.slice(0, limit - 1).join("")}…` : s;
}

export const PRESENCE_LIMITS = { harvesting: 128, paused: 128, tagline: 128, joinDiscord: 32, visitSite: 32 } as const;

/** The five presence texts in the interface language. */
export function presenceTexts(t: (k: string) => string): Record<keyof typeof PRESENCE_LIMITS, string> {
  const out = {} as Record<keyof typeof PRESENCE_LIMITS, string>;
  for (const [key, limit] of Object.entries(PRESENCE_LIMITS) as [keyof typeof PRESENCE_LIMITS, number][]) out[key] = cutText(t(`discordPresence.${key}`), limit);
  return out;
}

/** The maker's site page that links the Discord account, signed in by a one-time code. */
export function linkAddress(code: string, locale: string): string {
  const url = new URL("/auth/link-discord-app", LINKS.site);
  url.searchParams.set("code", code);
  url.searchParams.set("locale", locale);
  return url.toString();
}

export async function linkDiscord(locale: string): Promise<void> {
  const answer = await apiRequest<{ loginCode?: unknown }>("/user/login-code", { method: "POST", body: "{}" });
  const code = answer && typeof answer.loginCode === "string" ? answer.loginCode : "";
  if (!code || code.length > 512) throw new Error("no sign-in code");
  await openExternal(linkAddress(code, locale));
}

/** Unlinks, then marks the account unlinked; `reread` fetches the account data again. */
export async function unlinkDiscord(reread: () => Promise<unknown>): Promise<void> {
  await apiRequest("/user/discord/unlink", { method: "POST", body: "{}" });
  useAccountStore.getState().setDiscordLinked(false);
  await reread().catch(() => undefined);
}
