// The two failures of a copy's exchange with the service, and how a failed push is classified.

export class PreconditionFailedError extends Error {
  override name = "PreconditionFailedError";
  constructor(readonly currentEtag: string | null) {
    super("precondition_failed");
  }
}

export class SyncRejectedError extends Error {
  override name = "SyncRejectedError";
  constructor(
    readonly status: number,
    readonly code: string | null,
    readonly limit: number | null,
  ) {
    super(`sync_rejected: ${status}${code ? ` (${code})` : ""}`);
  }
}

const REJECTED_STATUSES = new Set([400, 403, 409, 413]);

/** Refused for its content (not sent again while it stays the same), else worth retrying. */
export const isRejected = (err: unknown): err is SyncRejectedError => err instanceof SyncRejectedError && REJECTED_STATUSES.has(err.status);

export const errorMessage = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/**
 * A version tag goes back to the service in a header: only visible ASCII without quotes, at most
 * 256 characters; anything else counts as absent.
 */
export function safeTag(tag: unknown): string | null {
  if (typeof tag !== "string" || tag.length === 0 || tag.length > 256) return null;
  return /^[\x21\x23-\x7e]+$/.test(tag) ? tag : null;
}
