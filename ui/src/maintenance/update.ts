// Whether an update is due, and confirming it with the shell's updater.
import { logLine, updater } from "../api/plugins";
import { withLimit } from "../boot/gauge";
import { compareVersions, isValidVersion } from "../stores/versions";

export interface Offer {
  version: string;
  mandatory: boolean;
}
export type Verdict = "available" | "none" | "failed";

export function computeUpdateOffer(current: string, status: { min_version?: string; latest_version?: string } | null): Offer | null {
  if (!status) return null;
  const min = isValidVersion(status.min_version) ? status.min_version.trim().replace(/^v/, "") : undefined;
  const latest = isValidVersion(status.latest_version) ? status.latest_version.trim().replace(/^v/, "") : undefined;
  const mandatory = min !== undefined && compareVersions(current, min) < 0;
  const target = min && latest ? (compareVersions(min, latest) < 0 ? latest : min) : (latest ?? min);
  if (!target || compareVersions(current, target) >= 0) return null;
  return { version: target, mandatory };
}

export const updateTimings = { verifyMs: 5_000, recheckMs: 600_000 };

export async function verifyWithUpdater(offer: Offer): Promise<Verdict> {
  try {
    const answer = await withLimit(updater.check(), updateTimings.verifyMs);
    if (answer === "timeout") {
      console.warn(`[update] version ${offer.version} annoncée mais l'updater n'a pas répondu en ${updateTimings.verifyMs} ms — rien à l'accueil`);
      return "failed";
    }
    if (answer?.available) return "available";
    console.warn(`[update] version ${offer.version} annoncée mais aucun bundle pour cette plateforme — rien à l'accueil`);
    return "none";
  } catch {
    const line = `[update] version ${offer.version} annoncée mais l'updater n'a pas répondu — rien à l'accueil`;
    console.warn(line);
    logLine(line);
    return "failed";
  }
}

const cache = new Map<string, { at: number; verdict: Verdict | "pending" }>();

/** The polling's cached form: a version already confirmed, pending or checked less than 10 min ago is skipped. */
export async function verifyCached(offer: Offer, now: () => number = Date.now): Promise<Verdict | "skipped"> {
  const known = cache.get(offer.version);
  if (known && (known.verdict === "available" || known.verdict === "pending" || now() - known.at < updateTimings.recheckMs)) return "skipped";
  cache.set(offer.version, { at: now(), verdict: "pending" });
  const verdict = await verifyWithUpdater(offer);
  cache.set(offer.version, { at: now(), verdict });
  return verdict;
}
export const isConfirmed = (version: string) => cache.get(version)?.verdict === "available";

/** At start: the offer when the updater confirms it, else null. */
export async function checkForUpdate(current: string, status: { min_version?: string; latest_version?: string } | null, onCheckFailed?: () => void): Promise<Offer | null> {
  const offer = computeUpdateOffer(current, status);
  if (!offer) return null;
  const verdict = await verifyWithUpdater(offer);
  if (verdict === "failed") onCheckFailed?.();
  return verdict === "available" ? offer : null;
}
