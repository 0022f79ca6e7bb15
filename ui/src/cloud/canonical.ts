// Content fingerprints of the cloud copies: canonical JSON (object keys sorted by code unit at
// every depth, arrays in order, no white space) hashed with SHA-256 through the page's own crypto.

export function canonicalJson(value: unknown): string {
  if (value === null || typeof value !== "object") return JSON.stringify(value ?? null);
  if (Array.isArray(value)) return `[${value.map((v) => canonicalJson(v === undefined ? null : v)).join(",")}]`;
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record)
    .filter((k) => record[k] !== undefined)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(record[k])}`).join(",")}}`;
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export const fingerprint = (value: unknown): Promise<string> => sha256Hex(canonicalJson(value));

/** The empty documents: one form for sequences, two for circuits. */
export const EMPTY_SEQUENCES = { sequences: [] };
export const EMPTY_CIRCUITS_FORMS = [{ circuits: [] }, { circuits: [], dungeonSchedules: [] }];
export const emptySequencesFingerprint = (): Promise<string> => fingerprint(EMPTY_SEQUENCES);
export const emptyCircuitsFingerprints = (): Promise<string[]> => Promise.all(EMPTY_CIRCUITS_FORMS.map(fingerprint));

/** Size in bytes of a value's JSON text in UTF-8. */
export const jsonBytes = (value: unknown): number => new TextEncoder().encode(JSON.stringify(value)).length;
