// Build settings of the web UI, fixed when the bundle is built.

const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

function stripSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/** Test hooks (the browser tests' start entry, scaled timings) exist only in non-release bundles. */
export const TEST_HOOKS = env.VITE_PELLMORA_RELEASE === "0" || !env.PROD;

/**
 * Non-release bundles: the origin of a development service the application was pointed at, which
 * the served document carries in a meta element (a bare http(s) origin, else ignored).
 */
function pageOriginOverride(): string | null {
  if (!TEST_HOOKS || typeof document === "undefined") return null;
  const origin = document.querySelector('meta[name="pellmora-service-origin"]')?.getAttribute("content") ?? "";
  return /^https?:\/\/(\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]+)(:\d{1,5})?$/.test(origin) ? origin : null;
}
const OVERRIDE = pageOriginOverride();

/** The maker's web service: the same origin serves the API and the browser pages of the sign-in. */
export const SERVICE = Object.freeze({
  baseUrl: OVERRIDE ?? stripSlash(env.VITE_PELLMORA_SERVICE_ORIGIN || (env.PROD ? "https://api.pellmora.app" : "http://localhost:3001")),
});
/** The public game database (its stand-in under the development service's origin). */
export const GAME_DATABASE_BASE = OVERRIDE ? `${OVERRIDE}/gamedb` : "https://api.dofusdb.fr";
export const API_BASE = `${SERVICE.baseUrl}/api`;
export const AUTH_BASE = `${SERVICE.baseUrl}/api/auth`;

/** The crash-reporting endpoint; empty turns reporting off. */
export const SENTRY_DSN = env.VITE_PELLMORA_SENTRY_DSN ?? "";

/** Links of the maker's site and community. */
export const LINKS = Object.freeze({
  changelog: env.VITE_PELLMORA_CHANGELOG_URL || "https://pellmora.app/fr/changelog",
  discordInvite: env.VITE_PELLMORA_DISCORD_URL || "https://discord.gg/pellmora",
  site: "https://pellmora.app",
  guide: env.VITE_PELLMORA_GUIDE_URL || "https://pellmora.app/fr/guide",
  faq: env.VITE_PELLMORA_FAQ_URL || "https://pellmora.app/fr/faq",
});

/** Community guide pages of the dimension worlds, by world map. */
export const ZONE_GUIDES: Readonly<Record<number, string>> = Object.freeze(
  Object.fromEntries([13, 14, 15, 16, 34].map((world) => [world, `${LINKS.site}/guides/zones/${world}`])),
);

/** Base address of the promotional videos. */
/** The day this build was made (ISO date), shown by the settings screen when the build names it. */
export const BUILD_DATE: string = env.VITE_PELLMORA_BUILD_DATE ?? "";

export const VIDEO_HOST = env.VITE_PELLMORA_VIDEO_HOST || "https://download.pellmora.app/videos";

export const IS_MAC = typeof navigator !== "undefined" && /Mac/i.test(navigator.platform ?? "");
